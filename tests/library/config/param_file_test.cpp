// The parameter record: TARVENIX.PAR byte for byte per family, the EEPROM
// copy on the simulated box, the reader's tolerance of damaged files, and a
// writer that never leaves a half-written file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bus/state.h"
#include "crlf_lines.h"
#include "eeprom_cells.h"
#include "file_size_limit.h"
#include "fixture.h"
#include "procedures/config_calibration_store.h"
#include "procedures/config_param_file.h"
#include "sim/eeprom24c02.h"
#include "tarvenix.h"

using testsupport::fixture;
using testsupport::join_lines;
using testsupport::LibraryTest;
using testsupport::split_lines;

namespace {

// The values behind both fixture files.
void set_plausible_values(Link& link, Calibration& d, uint16_t rev_dev)
{
    // Most of these values are exact binary fractions, so later tests can compare them with
    // EXPECT_EQ. The two slopes with more than six decimals, 0.0048828125 and its negative, come
    // back from the file only approximately.
    link.iolpt = 0x378;
    link.rev_dev = rev_dev;
    // On the newer family this value lands at EEPROM offset 0Eh, which
    // NewerFamilyStoresTheRecordInTheEepromAndTheFile checks.
    d.reserved_0E = 0xBEEF;
    d.UM_1 = 0.25f;
    d.UM_m = 0.75f;
    d.U0_1 = 0.0625f;
    d.U0_m = 0.0125f;
    d.U1_1 = -0.25f;
    d.U1_m = 0.015625f;
    d.ADx1Zero = 2048.25f;
    d.ADx10Zero = 2047.5f;
    d.ADx100Zero = 3.0f;
    d.ADx1VoltProDigit = 0.0048828125f;
    d.DA0Lc = -10.0f;
    d.DA0VoltProDigit = 0.00488f;
    d.DA1Lc = 10.0f;
    d.DA1VoltProDigit = -0.0048828125f;
}

// Fills the global g_device, because write_parameters and read_parameters work on it.
void set_record(uint16_t rev_dev)
{
    set_plausible_values(g_device.link, g_device.cal, rev_dev);
}

// Every field the reader fills, to values neither the EEPROM nor the files hold.
void clear_record()
{
    // reset_state wipes g_device. The directory, the message sink and the bus mode are saved
    // first, so the reader still finds its files, messages still reach the test, and the link
    // reopens in the same mode.
    const std::string dir = g_device.reg.dll_dir;
    const MessageSink sink = g_device.reg.msg_sink;
    const uint8_t io_status = g_device.link.io_status;
    const uint8_t io_wait = g_device.link.io_wait;
    const uint16_t iolpt = g_device.link.iolpt;
    testsupport::reset_state(dir);
    g_device.reg.msg_sink = sink;
    g_device.reg.drv_handle = 1;
    testsupport::open_link(iolpt, io_status, io_wait);   // the bus keeps working in its mode
}

// Lists a directory without "." and ".." and without names containing ".LCB". Tests use it to show
// that a write leaves exactly one entry, TARVENIX.PAR, and no temporary file.
std::vector<std::string> dir_entries(const std::string& dir)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != ".." && n.find(".LCB") == std::string::npos)
                out.push_back(n);
        }
        closedir(d);
    }
    return out;
}

// The file's text alone, without a box or a directory: what is formatted
// reads back to the same values, and the older family's fixture is the text.
TEST(ParamFileText, FormatsAndReadsBackWithoutABox)
{
    Link link{};
    Calibration d{};
    set_plausible_values(link, d, 0x12);
    link.io_status = 0xA4;
    link.io_wait = 40;
    // DevError is 0 and the value 1234h is the same argument that the older-family write gets, so
    // the text must equal that test's fixture.
    const std::string text = parameter_file_text(link, d, 0, 0x1234);
    EXPECT_EQ(text, fixture("tarvenix_older.par"));

    Link back_link{};
    Calibration back{};
    uint16_t dev_error = 0xFFFF;
    // fmemopen serves the string as a read-only FILE*, so the reader runs without a directory. The
    // const_cast only fits fmemopen's signature.
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    ASSERT_NE(f, nullptr);
    const ParFileRead r = read_parameter_lines(f, back_link, back, &dev_error);
    std::fclose(f);
    EXPECT_EQ(r.refused_line, 0);
    EXPECT_EQ(r.missing_line, 0);
    EXPECT_EQ(dev_error, 0);
    EXPECT_EQ(back_link.iolpt, link.iolpt);
    EXPECT_EQ(back_link.rev_dev, link.rev_dev);
    EXPECT_EQ(back_link.io_status, link.io_status);
    EXPECT_EQ(back_link.io_wait, 255);   // the file carries the slowest wait state
    // Each listed field prints exactly in six decimals (0.012500, 2048.250000 and so on), so it
    // must compare equal after the round trip.
    for (float Calibration::*v : {&Calibration::U0_1, &Calibration::U0_m, &Calibration::ADx1Zero,
                                  &Calibration::ADx10Zero, &Calibration::ADx100Zero, &Calibration::DA0Lc,
                                  &Calibration::DA1Lc})
        EXPECT_EQ(back.*v, d.*v);
    // six decimals: the slopes come back to within half a millionth
    EXPECT_NEAR(back.ADx1VoltProDigit, d.ADx1VoltProDigit, 5e-7);
    EXPECT_NEAR(back.DA1VoltProDigit, d.DA1VoltProDigit, 5e-7);
}

class ParamFile : public LibraryTest {
protected:
    // A newer box with a blank EEPROM, reached in 8-bit mode.
    void newer_box(const std::string& extra = "")
    {
        use_box("port_logic.loaded = yes\neeprom.contents = blank\n" + extra);
        bring_up(0xA4, 40);
    }
    template <typename T>
    T stored(int offset)
    {
        // Reads a value of type T from the simulated box's EEPROM at a byte offset, as the record
        // layout checks below do.
        return testsupport::eeprom_value<T>(*box_, offset);
    }
};

TEST_F(ParamFile, OlderFamilyWritesOnlyTheFileByteForByte)
{
    // The older family is driven through a recording port with no box, so every port access
    // write_parameters makes is logged.
    use_recorder();
    set_record(0x12);
    testsupport::open_link(0x378, 0xA4, 40);
    // Drops the accesses made while opening the link. An empty log afterwards then shows that the
    // write touched no port.
    rec_.log.clear();
    EXPECT_EQ(write_parameters(g_device, 0, 0x1234), 0);
    EXPECT_EQ(dir_.read("TARVENIX.PAR"), fixture("tarvenix_older.par"));
    EXPECT_TRUE(rec_.log.empty());   // no EEPROM on this family
    EXPECT_TRUE(testsupport::g_messages.empty());
    EXPECT_EQ(IsTarvenixParFileWritten(), 1);
}

TEST_F(ParamFile, NewerFamilyStoresTheRecordInTheEepromAndTheFile)
{
    newer_box();
    set_record(0x1001);
    EXPECT_EQ(write_parameters(g_device, 0, 0x1234), 0);
    EXPECT_EQ(dir_.read("TARVENIX.PAR"), fixture("tarvenix_newer.par"));
    EXPECT_EQ(testsupport::all_messages(), "-> EEProm setup data updated\n");
    EXPECT_EQ(IsTarvenixParFileWritten(), 1);

    // Record layout: DevError at 0Ch, the 0Eh word, rev_dev at 10h, status and wait bytes at 12h
    // and 13h, then six floats from 14h to 2Bh. The extra argument sits at 2Ch, a gap at 2Eh, and
    // eight calibration floats fill 30h to 4Fh.
    EXPECT_EQ(stored<uint16_t>(0x0C), 0);
    EXPECT_EQ(stored<uint16_t>(0x0E), 0xBEEF);
    EXPECT_EQ(stored<uint16_t>(0x10), 0x1001);
    EXPECT_EQ(stored<uint8_t>(0x12), 0xA4);
    EXPECT_EQ(stored<uint8_t>(0x13), 40);   // the real wait state, unlike line 9 of the file
    const float floats[] = {0.25f, 0.75f, 0.0625f, 0.0125f, -0.25f, 0.015625f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(stored<float>(0x14 + 4 * i), floats[i]) << i;
    EXPECT_EQ(stored<uint16_t>(0x2C), 0x1234);
    EXPECT_EQ(stored<uint16_t>(0x2E), 0xFFFF);   // gap: never written
    const float cal[] = {2048.25f, 2047.5f, 3.0f, 0.0048828125f, -10.0f, 0.00488f, 10.0f, -0.0048828125f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(stored<float>(0x30 + 4 * i), cal[i]) << i;
    // A blank image is FFh everywhere. Cells before 0Ch, after 4Fh, and the stamp cells at FCh
    // keep that value.
    for (int off : {0x00, 0x0B, 0x50, 0xFC})
        EXPECT_EQ(box_->eeprom().cell(off), 0xFF) << off;
}

TEST_F(ParamFile, VerifyErrorKeepsTheOldFileAndTheFlag)
{
    // DevError's low byte does not write: 0 comes back as 00FFh
    newer_box("fault.eeprom_stuck_cells = 0Ch\n");
    set_record(0x1001);
    dir_.write("TARVENIX.PAR", "the old file\r\n");
    // Result 2 means an EEPROM verify error. The old file text and the written flag both survive
    // it.
    EXPECT_EQ(write_parameters(g_device, 0, 0x1234), 2);
    EXPECT_EQ(testsupport::all_messages(), "ERROR: EEPROM verify error\n");
    EXPECT_EQ(dir_.read("TARVENIX.PAR"), "the old file\r\n");
    EXPECT_EQ(dir_entries(dir_.path()), std::vector<std::string>{"TARVENIX.PAR"});
    EXPECT_EQ(IsTarvenixParFileWritten(), 0);
}

TEST_F(ParamFile, StampThatCannotBeInvalidatedStopsBeforeTheRecord)
{
    // a box set up before: its stamp cells hold a time, and FEh is worn
    std::string image(256, '\xFF');
    // Four non-FFh bytes at FCh stand for an earlier stamp. A blank box has none to invalidate.
    image.replace(0xFC, 4, "\x01\x02\x03\x04");
    dir_.write("eeprom.bin", image);
    newer_box("eeprom.image = " + dir_.file("eeprom.bin") + "\nfault.eeprom_stuck_cells = FEh\n");
    set_record(0x1001);
    EXPECT_EQ(write_parameters(g_device, 0, 0x1234), 2);
    EXPECT_EQ(testsupport::all_messages(), "ERROR: EEPROM verify error\n");
    // Offsets 0Ch and 4Fh are the first and last bytes of the record. Both still blank shows the
    // write stopped at the stamp.
    EXPECT_EQ(box_->eeprom().cell(0x0C), 0xFF);   // no byte of the record written
    EXPECT_EQ(box_->eeprom().cell(0x4F), 0xFF);
    EXPECT_FALSE(dir_.exists("TARVENIX.PAR"));
}

TEST_F(ParamFile, FileThatCannotBeWrittenLeavesTheEepromUntouched)
{
    newer_box();
    set_record(0x1001);
    const uint64_t before = box_->eeprom().writes_committed();
    // Points the directory at a subdirectory that does not exist, so the file cannot be created.
    // The result is 1, and the unchanged commit count shows that the EEPROM was not written.
    std::snprintf(g_device.reg.dll_dir, sizeof g_device.reg.dll_dir, "%s", (dir_.path() + "missing/").c_str());
    EXPECT_EQ(write_parameters(g_device, 0, 0x1234), 1);
    EXPECT_EQ(box_->eeprom().writes_committed(), before);
    EXPECT_TRUE(testsupport::g_messages.empty());
}

TEST_F(ParamFile, NonZeroDevErrorWritesTheFatalLineAndKeepsTheFlag)
{
    use_recorder();
    set_record(0x12);
    g_device.reg.par_written = 0;
    EXPECT_EQ(write_parameters(g_device, 0x0120, 0), 0);
    const auto lines = split_lines(dir_.read("TARVENIX.PAR"));
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[4].substr(0, 12), " 288 ( 120h)");
    EXPECT_EQ(lines[20], "--> FATAL ERROR, Tarvenix not ready");
    EXPECT_EQ(IsTarvenixParFileWritten(), 0);
    // A nonzero DevError leaves the flag as it was, so a flag of 1 set beforehand must survive.
    g_device.reg.par_written = 1;
    EXPECT_EQ(write_parameters(g_device, 1, 0), 0);
    EXPECT_EQ(IsTarvenixParFileWritten(), 1);
}

TEST_F(ParamFile, FailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    use_recorder();
    set_record(0x12);
    const std::string old = "old parameters\r\n";
    dir_.write("TARVENIX.PAR", old);
    uint16_t result;
    {
        // The FileSizeLimit is held only for this block, so the good write below runs without it.
        FileSizeLimit limit(64);
        result = write_parameters(g_device, 0, 0);
    }
    // Result 1 marks the failed file write. The old text stays, and no temporary entry is left
    // beside it.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dir_.read("TARVENIX.PAR"), old);
    EXPECT_EQ(dir_entries(dir_.path()), std::vector<std::string>{"TARVENIX.PAR"});
    EXPECT_EQ(IsTarvenixParFileWritten(), 0);
    EXPECT_TRUE(testsupport::g_messages.empty());

    // a good write replaces it and leaves nothing else behind
    EXPECT_EQ(write_parameters(g_device, 0, 0), 0);
    EXPECT_EQ(split_lines(dir_.read("TARVENIX.PAR")).size(), 21u);
    EXPECT_EQ(dir_entries(dir_.path()), std::vector<std::string>{"TARVENIX.PAR"});
}

TEST_F(ParamFile, BothSpellingsReachOneFile)
{
    use_box("box.family = older\n");
    bring_up(0x04, 40);
    // The file is spelled in mixed case, unlike the name the writer prints in its messages.
    dir_.write("Tarvenix.par", fixture("tarvenix_older.par"));
    EXPECT_EQ(read_parameters(g_device, 0x378), 0);
    EXPECT_EQ(g_device.link.rev_dev, 0x12);
    g_device.cal.ADx1Zero = 1000.0f;
    EXPECT_EQ(write_parameters(g_device, 0, 0), 0);
    // The write goes into the existing Tarvenix.par rather than creating a second, upper-case
    // file.
    EXPECT_EQ(dir_entries(dir_.path()), std::vector<std::string>{"Tarvenix.par"});
    // Floats are written with six decimals, two spaces, then the type and field name.
    EXPECT_NE(dir_.read("Tarvenix.par").find("1000.000000  float ADx1Zero"), std::string::npos);
}

TEST_F(ParamFile, OlderFamilyReadsEveryValueFromTheFile)
{
    use_box("box.family = older\n");
    bring_up(0x04, 40);
    dir_.write("TARVENIX.PAR", fixture("tarvenix_older.par"));
    EXPECT_EQ(read_parameters(g_device, 0x378), 0);
    EXPECT_EQ(g_device.link.iolpt, 0x378);   // line 6 names the port given (another one is refused)
    EXPECT_EQ(g_device.link.rev_dev, 0x12);
    EXPECT_EQ(g_device.link.io_status, 0xA4);
    EXPECT_EQ(g_device.link.io_wait, 255);
    EXPECT_EQ(g_device.cal.U0_1, 0.0625f);
    EXPECT_EQ(g_device.cal.U0_m, 0.0125f);
    EXPECT_EQ(g_device.cal.ADx1Zero, 2048.25f);
    EXPECT_EQ(g_device.cal.ADx100Zero, 3.0f);
    // 0.0048828125 was written as 0.004883, and that is the exact value read back.
    EXPECT_EQ(g_device.cal.ADx1VoltProDigit, 0.004883f);   // six decimals in the file
    EXPECT_EQ(g_device.cal.DA0Lc, -10.0f);
    EXPECT_EQ(g_device.cal.DA1VoltProDigit, -0.004883f);
    EXPECT_TRUE(testsupport::g_messages.empty());
}

TEST_F(ParamFile, MissingFileIsMinusOneWithItsPath)
{
    use_box("box.family = older\n");
    bring_up(0x04, 40);
    // -1 means the file could not be opened. The message carries dll_dir followed by the file
    // name.
    EXPECT_EQ(read_parameters(g_device, 0x378), -1);
    EXPECT_EQ(testsupport::all_messages(),
              "\n ERROR: Parameter file '" + dir_.path() + "TARVENIX.PAR' could not be opened\n");
}

TEST_F(ParamFile, DeviceCode1000hIsDescribedByItsEepromAlone)
{
    newer_box();
    set_record(0x1000);
    // DevError 5 goes into the EEPROM, and the file is then removed. Reading must take every
    // value, including the result 5, from the EEPROM alone, and reports no missing file.
    ASSERT_EQ(write_parameters(g_device, 5, 0x0033), 0);
    std::remove(dir_.file("TARVENIX.PAR").c_str());
    clear_record();
    testsupport::g_messages.clear();
    EXPECT_EQ(read_parameters(g_device, 0x378), 5);
    EXPECT_TRUE(testsupport::g_messages.empty());
    EXPECT_EQ(g_device.link.rev_dev, 0x1000);
    EXPECT_EQ(g_device.cal.ADx1Zero, 2048.25f);
    EXPECT_EQ(g_device.cal.U0_1, 0.0625f);   // the EEPROM's own value, not the file's 0
    EXPECT_EQ(g_device.link.io_wait, 40);
}

// A newer box whose EEPROM holds the record with DevError 0 and ADx1Zero
// 100.0; each case then reads a (damaged) file.
class ParamFileReader : public ParamFile {
protected:
    // ADx1Zero is 100.0 in the EEPROM but 2048.25 in the fixture, so each test can tell which
    // source a value came from.
    void SetUp() override
    {
        ParamFile::SetUp();
        newer_box();
        set_record(0x1001);
        g_device.cal.ADx1Zero = 100.0f;
        ASSERT_EQ(write_parameters(g_device, 0, 0x1234), 0);
        testsupport::g_messages.clear();
    }
};

TEST_F(ParamFileReader, FileValuesReplaceTheEepromOnes)
{
    dir_.write("TARVENIX.PAR", fixture("tarvenix_newer.par"));
    // Clearing after the file is written forces every checked field to come from the reader.
    clear_record();
    EXPECT_EQ(read_parameters(g_device, 0x378), 0);
    EXPECT_EQ(g_device.cal.ADx1Zero, 2048.25f);
    // lines 10 and 11 included: 0 and twice the slope, as the writer put them
    EXPECT_EQ(g_device.cal.U0_1, 0.0f);
    EXPECT_EQ(g_device.cal.U0_m, 0.025f);
    EXPECT_EQ(g_device.link.io_wait, 255);
    EXPECT_EQ(g_device.cal.UM_1, 0.25f);   // not in the file: the EEPROM's
}

TEST_F(ParamFileReader, DamagedFilesGiveDocumentedValues)
{
    const auto good = split_lines(fixture("tarvenix_newer.par"));
    struct Case {
        const char* name;
        std::function<void(std::vector<std::string>&)> damage;
        // read_parameters' return: the file's DevError, or a refusal code such as
        // kUnusableCalibration or kOtherPort.
        int32_t result;
        std::function<void()> check;
    };
    // Each case damages a copy of the good fixture's lines; index i is file line i+1. Refusals
    // return a code, and lines without a number leave their field at the EEPROM value.
    const Case cases[] = {
        {"empty file: everything as in the EEPROM", [](auto& l) { l.clear(); }, 0,
         [] {
             EXPECT_EQ(g_device.link.iolpt, 0x378);   // the port given
             EXPECT_EQ(g_device.link.rev_dev, 0x1001);
             EXPECT_EQ(g_device.link.io_wait, 40);
             EXPECT_EQ(g_device.cal.ADx1Zero, 100.0f);
             EXPECT_EQ(g_device.cal.U0_1, 0.0625f);
         }},
        {"ends after line 7", [](auto& l) { l.resize(7); l[4] = "   7 (   7h)"; }, 7,
         [] {
             EXPECT_EQ(g_device.link.iolpt, 0x378);
             EXPECT_EQ(g_device.link.io_wait, 40);
             EXPECT_EQ(g_device.cal.ADx1Zero, 100.0f);
         }},
        {"last line cut inside its number", [](auto& l) { l.resize(13); l[12] = "20"; }, 0,
         [] {
             EXPECT_EQ(g_device.cal.ADx1Zero, 20.0f);
             EXPECT_EQ(g_device.cal.ADx10Zero, 2047.5f);   // from the EEPROM
         }},
        {"hexadecimal DevError", [](auto& l) { l[4] = "0x1F"; }, 31, [] {}},
        {"octal DevError", [](auto& l) { l[4] = "010 (8h)"; }, 8, [] {}},
        {"a number too large for its field is refused, never wrapped",
         [](auto& l) { l[5] = "66424"; }, kUnusableCalibration, [] { EXPECT_EQ(g_device.link.iolpt, 0x378); }},
        {"a byte field above FFh is refused", [](auto& l) { l[7] = " 420 ( 1A4h)"; }, kUnusableCalibration, [] {}},
        {"DevError 65536 is refused, not taken as 0", [](auto& l) { l[4] = "65536"; }, kUnusableCalibration, [] {}},
        {"a decimal comma reads only in part: refused", [](auto& l) { l[12] = "2048,250000  float ADx1Zero"; },
         kUnusableCalibration, [] {}},
        {"trailing letters: refused", [](auto& l) { l[15] = "0.004883V float ADx1VoltProDigit"; },
         kUnusableCalibration, [] {}},
        {"another port in line 6: refused, the port given kept", [](auto& l) { l[5] = " 632 ( 278h)"; },
         kOtherPort, [] { EXPECT_EQ(g_device.link.iolpt, 0x378); }},
        {"a value that is no number", [](auto& l) { l[15] = "nan"; }, kUnusableCalibration, [] {}},
        {"lines without a number keep their field",
         [](auto& l) { l[4] = "DevError unknown"; l[12] = "abc"; l[6] = ""; }, 0,
         [] {
             EXPECT_EQ(g_device.cal.ADx1Zero, 100.0f);
             EXPECT_EQ(g_device.link.rev_dev, 0x1001);
             EXPECT_EQ(g_device.cal.ADx10Zero, 2047.5f);
         }},
        {"an overlong line loses its rest, not the next line",
         [](auto& l) { l[3] = std::string(120, '*'); l[4] = "   7 (   7h)" + std::string(100, ' ') + "x"; }, 7,
         [] {
             EXPECT_EQ(g_device.link.iolpt, 0x378);
             EXPECT_EQ(g_device.link.rev_dev, 0x1001);
             EXPECT_EQ(g_device.link.io_status, 164);
             EXPECT_EQ(g_device.link.io_wait, 255);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = good;
        c.damage(lines);
        dir_.write("TARVENIX.PAR", join_lines(lines));
        // clear_record reopens the link with the saved port and status, so both are set to their
        // real values first.
        g_device.link.iolpt = 0x378;
        g_device.link.io_status = 0xA4;
        clear_record();
        // Zeroed after the reset, so an iolpt of 378h afterwards proves that read_parameters set
        // it from the port given.
        g_device.link.iolpt = 0;
        EXPECT_EQ(read_parameters(g_device, 0x378), c.result);
        c.check();
        EXPECT_TRUE(testsupport::g_messages.empty());
    }
}

}  // namespace
