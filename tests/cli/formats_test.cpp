// The shared channel names, numbers and file formats of the command-line
// tool, without a box: fixed acquisitions written byte for byte.
#include <clocale>
#include <filesystem>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "acquisition.h"
#include "channels.h"
#include "comma_locale.h"
#include "numbers.h"
#include "whole_file.h"

namespace {

using namespace tvfmt;

TEST(CliChannels, NamesGiveTheConverterCodesOrTheSupply)
{
    // Each row gives a name the lookup must accept, the source it must report and, for converter
    // channels, the expected mux code. The -1 marks the supply row, whose mux is not compared.
    struct Row {
        const char* name;
        Source source;
        int mux;
    } rows[] = {{"in0", Source::converter, 0xF0}, {"in11", Source::converter, 0xFB}, {"ref", Source::converter, 0xFE},
                {"zero", Source::converter, 0xFF}, {"ao1", Source::converter, 0xFC}, {"ao2", Source::converter, 0xFD},
                {"udc", Source::supply, -1}};
    for (const Row& r : rows) {
        const auto c = channel_by_name(r.name);
        ASSERT_TRUE(c) << r.name;
        EXPECT_EQ(c->source, r.source) << r.name;
        if (r.mux >= 0) {
            EXPECT_EQ(c->mux, r.mux) << r.name;
        }
        EXPECT_STREQ(c->unit, "V");
    }
    // Names just outside the accepted set must all give no channel: one past in11, the upper-case
    // spelling, a missing or doubled-zero index, a pair of inputs and the empty string.
    for (const char* bad : {"in12", "IN0", "in", "gnd", "in0-in1", "", "in00"})
        EXPECT_FALSE(channel_by_name(bad)) << bad;
    // The twelve inputs in0 to in11, plus ref, zero, ao1, ao2 and udc, make the 17 names expected
    // here.
    EXPECT_EQ(channel_names().size(), 17u);
}

// Every number reads whole and in the C notation, also under a host locale
// with a decimal comma.
TEST(CliNumbers, ReadWholeInTheCNotationWhateverTheLocale)
{
    // A locale with a decimal comma may not be installed on the host. In that case the readers are
    // still checked under the current locale.
    const char* comma = testsupport::comma_locale();
    if (comma != nullptr) {
        ASSERT_NE(std::setlocale(LC_ALL, comma), nullptr);
    }
    // When ok is false the reader must refuse the text, and v is unused. "1,5" is refused even
    // under the comma locale. "1e999" overflows a double and is refused rather than read as
    // infinity.
    struct D {
        const char* text;
        bool ok;
        double v;
    } doubles[] = {{"1.5", true, 1.5}, {"-2", true, -2}, {"+0.25", true, 0.25}, {"1e-3", true, 0.001},
                   {"1,5", false, 0}, {"1.5V", false, 0}, {"nan", false, 0}, {"inf", false, 0},
                   {" 1", false, 0}, {"", false, 0}, {"++1", false, 0}, {"1e999", false, 0}};
    for (const D& d : doubles) {
        const auto v = read_double(d.text);
        EXPECT_EQ(v.has_value(), d.ok) << d.text;
        if (d.ok && v) {
            EXPECT_EQ(*v, d.v) << d.text;
        }
    }
    // The max is the caller's bound, so 256 over 255 is refused. The 20-digit value exceeds
    // UINT64_MAX and is refused rather than wrapped. A 0x prefix, an h suffix or a 0b prefix
    // select the base; a prefix or suffix alone is refused.
    struct U {
        const char* text;
        uint64_t max;
        long long v;   // -1: refused
    } unsigneds[] = {{"90", 255, 90}, {"0x5A", 255, 0x5A}, {"5Ah", 255, 0x5A}, {"0b1011", 255, 11},
                     {"256", 255, -1}, {"-1", 255, -1}, {"0x", 255, -1}, {"12x", 255, -1}, {"h", 255, -1},
                     {"99999999999999999999", UINT64_MAX, -1}};
    for (const U& u : unsigneds) {
        const auto v = read_unsigned(u.text, u.max);
        EXPECT_EQ(v.has_value(), u.v >= 0) << u.text;
        if (v && u.v >= 0) {
            EXPECT_EQ(*v, static_cast<uint64_t>(u.v)) << u.text;
        }
    }
    // The unit is the nanoseconds per unit of a bare number, and a suffix overrides it. "50" with
    // 1000 gives 50000 ns and "0.001" with 1000000000 gives 1000000 ns, while "2ms" with unit 1
    // still gives 2000000 ns.
    struct T {
        const char* text;
        int64_t unit, ns;   // ns -1: refused
    } durations[] = {{"50us", 1000, 50000}, {"0.001", 1000000000, 1000000}, {"2ms", 1, 2000000},
                     {"1.5s", 1000, 1500000000}, {"50", 1000, 50000}, {"-1", 1000, -1}, {"1,5s", 1, -1},
                     {"us", 1, -1}, {"5 us", 1, -1}};
    for (const T& t : durations) {
        const auto v = read_duration_ns(t.text, t.unit);
        EXPECT_EQ(v.has_value(), t.ns >= 0) << t.text;
        if (v && t.ns >= 0) {
            EXPECT_EQ(*v, t.ns) << t.text;
        }
    }
    // float_text drops trailing zeros and the point. 1.0f gives "1", and 0.1f gives "0.1" rather
    // than the longer exact binary value of that float.
    EXPECT_EQ(float_text(0.75f), "0.75");
    EXPECT_EQ(float_text(-99.999f), "-99.999");
    EXPECT_EQ(float_text(0.1f), "0.1");
    EXPECT_EQ(float_text(1.0f), "1");
    // fixed_text keeps the given number of decimals, so 0.75012 to 4 places gives 0.7501.
    // micros_as_seconds writes six decimals, so -150 us gives -0.000150.
    EXPECT_EQ(fixed_text(0.75012, 4), "0.7501");
    EXPECT_EQ(micros_as_seconds(-150), "-0.000150");
    EXPECT_EQ(micros_as_seconds(12345678), "12.345678");
    // The test goes back to the C locale so later tests in the same process do not run under the
    // decimal comma.
    std::setlocale(LC_ALL, "C");
}

// Builds a fixed acquisition of two channels with three samples each and one pre-trigger sample.
// volts holds the in0 samples first, then the ref samples. trigger_entry 1 triggers on in0; any
// other value triggers on ref.
Acquisition two_channels(int trigger_entry)
{
    Acquisition a;
    a.date = "2026-01-02T03:04:05Z";
    a.box = "device code 1000h at port 378h";
    a.calibration = "2026-01-01T00:00:00Z";
    a.interval_us = 50;
    a.trigger_channel = trigger_entry == 1 ? "in0" : "ref";
    a.trigger_edge = "falling";
    a.trigger_level = 0.5f;
    a.trigger_entry = trigger_entry;
    a.pre = 1;
    a.names = {"in0", "ref"};
    a.units = {"V", "V"};
    a.count = 3;
    a.volts = {0.75f, 0.25f, -99.999f, 4.591f, 4.5907f, 1e-7f};
    return a;
}

TEST(CliCsv, SettingsHeaderAndRowsRelativeToTheTrigger)
{
    // Row k lies at (k - pre) times 2 x 50 us, so with pre = 1 the rows are at -100, 0 and +100
    // us. ref's last sample, 1e-7f, is written as 0.0000001 with no exponent.
    EXPECT_EQ(csv_text(two_channels(1)),
              "# tarvenix sampling\n"
              "# date: 2026-01-02T03:04:05Z\n"
              "# box: device code 1000h at port 378h\n"
              "# calibration: 2026-01-01T00:00:00Z\n"
              "# interval: 50 us between conversions, 100 us per channel\n"
              "# trigger: in0 falling 0.5 V\n"
              "# pre-trigger: 1 samples per channel\n"
              "# lost-sample events: 0\n"
              "# sampled after the row's time: in0 +0 us, ref +50 us\n"
              "time [s],in0 [V],ref [V]\n"
              "-0.000100,0.75,4.591\n"
              "0.000000,0.25,4.5907\n"
              "0.000100,-99.999,0.0000001\n");
    // triggered on the second entry: the first one of a scan comes after it
    const std::string t2 = csv_text(two_channels(2));
    EXPECT_NE(t2.find("# sampled after the row's time: in0 +50 us, ref +0 us\n"), std::string::npos) << t2;
    EXPECT_NE(t2.find("# trigger: ref falling 0.5 V\n"), std::string::npos);
    // An empty trigger edge counts as no trigger. The header then says none instead of naming the
    // channel, edge and level.
    Acquisition none = two_channels(1);
    none.trigger_edge.clear();
    EXPECT_NE(csv_text(none).find("# trigger: none\n"), std::string::npos);
}

// Reads one archive member whole. On any failure it returns a bracketed marker instead of data, so
// a comparison fails while showing which step went wrong. The buffer is sized from the member's
// stat before the member is opened.
std::string entry(zip_t* z, const char* name)
{
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) != 0)
        return "<missing>";
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen(z, name, 0);
    if (f == nullptr)
        return "<unreadable>";
    const auto n = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    return n == static_cast<zip_int64_t>(st.size) ? data : "<short>";
}

TEST(CliSigrok, SessionHoldsVersionMetadataAndFloatChunks)
{
    Acquisition a = two_channels(1);
    a.interval_us = 50;   // 3 channels would give 6666.67 Hz: rounded below
    std::string bytes, error;
    ASSERT_TRUE(sigrok_session(a, &bytes, &error)) << error;
    zip_error_t ze;
    zip_error_init(&ze);
    // The buffer source reads bytes in place without taking ownership, which is why the archive is
    // closed before bytes is refilled below.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
    ASSERT_NE(src, nullptr);
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &ze);
    ASSERT_NE(z, nullptr);
    // Four members: version, metadata and one float chunk for each of the two channels.
    EXPECT_EQ(zip_get_num_entries(z, 0), 4);
    EXPECT_EQ(entry(z, "version"), "2");
    // The samplerate is 1000000 / (50 us x 2 channels) = 10000 Hz.
    EXPECT_EQ(entry(z, "metadata"), "[global]\nsigrok version=0.5.2\n\n[device 1]\nsamplerate=10000 Hz\n"
                                    "total probes=0\ntotal analog=2\nanalog1=in0\nanalog2=ref\n");
    // This is the member for the second analog channel, ref: three samples of four bytes each.
    const std::string ref = entry(z, "analog-1-2-1");
    ASSERT_EQ(ref.size(), 12u);
    float v[3];
    std::memcpy(v, ref.data(), 12);   // the test host is little-endian, as the format
    EXPECT_EQ(v[0], 4.591f);
    EXPECT_EQ(v[2], 1e-7f);
    zip_close(z);

    // Three channels need six values, so count drops to 2 and the six existing values still fill
    // the acquisition.
    a.names = {"in0", "ref", "in1"};
    a.units = {"V", "V", "V"};
    a.count = 2;
    ASSERT_TRUE(sigrok_session(a, &bytes, &error));
    zip_source_t* src3 = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
    zip_t* z3 = zip_open_from_source(src3, ZIP_RDONLY, &ze);
    ASSERT_NE(z3, nullptr);
    // 1000000 / (50 x 3) = 6666.67 Hz, written rounded as 6667.
    EXPECT_NE(entry(z3, "metadata").find("samplerate=6667 Hz\n"), std::string::npos);
    zip_close(z3);
}

TEST(CliFormats, FormatFollowsTheExtension)
{
    // Only the extension of the last path component counts, and case is ignored. A dot in a
    // directory name, or a name with no extension, gives the empty format.
    EXPECT_EQ(format_of("a.csv"), "csv");
    EXPECT_EQ(format_of("dir.x/A.SR"), "sr");
    EXPECT_EQ(format_of("a.txt"), "");
    EXPECT_EQ(format_of("csv"), "");
    EXPECT_EQ(format_of("dir.csv/file"), "");
}

// Each test gets a fresh temporary directory of its own, which is removed with everything in it
// afterwards.
class CliWholeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so t then holds the path of the created directory.
        char t[] = "/tmp/tvcli-XXXXXX";
        ASSERT_NE(::mkdtemp(t), nullptr);
        dir_ = t;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string read(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Counts the entries of the test directory, so a leftover temporary file shows up as a second
    // file.
    size_t files()
    {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            n += e.path().filename() != "." ? 1 : 0;
        return n;
    }
    std::string dir_;
};

TEST_F(CliWholeFile, AnUncommittedFileLeavesTheOldOneAndNoTemporary)
{
    const std::string p = dir_ + "/a.csv";
    ASSERT_TRUE(write_whole_file(p, "old\n", nullptr));
    {
        // Writes go to a temporary file beside the target. Leaving this scope without committing
        // must drop that temporary and keep the old content.
        WholeFile f;
        ASSERT_TRUE(f.open(p));
        ASSERT_TRUE(f.write("new, but never finished"));
        EXPECT_EQ(read(f.temp_path()), "new, but never finished");   // rows are visible as written
    }
    EXPECT_EQ(read(p), "old\n");
    // Exactly one file is left, which shows the temporary was removed when f was destroyed.
    EXPECT_EQ(files(), 1u);
    ASSERT_TRUE(write_whole_file(p, "new\n", nullptr));
    EXPECT_EQ(read(p), "new\n");
    EXPECT_EQ(files(), 1u);
}

TEST_F(CliWholeFile, RefusesWhatMayNotBeWrittenAndWritesThroughALink)
{
    std::string error;
    // A missing parent directory and a path that is itself a directory are both refused, with the
    // system's reason placed in error.
    EXPECT_FALSE(write_whole_file(dir_ + "/missing/a.csv", "x", &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(write_whole_file(dir_, "x", &error));
    EXPECT_NE(error.find("directory"), std::string::npos) << error;

    const std::string ro = dir_ + "/ro.csv";
    ASSERT_TRUE(write_whole_file(ro, "kept\n", nullptr));
    ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);
    // A process that can still write a 0444 file skips this check, because no refusal would happen
    // for it.
    if (::access(ro.c_str(), W_OK) != 0) {   // root may write anything
        EXPECT_FALSE(write_whole_file(ro, "x", &error));
        EXPECT_EQ(read(ro), "kept\n");
    }

    // Writing through a symbolic link must replace the target's content while the link itself
    // stays a link.
    const std::string target = dir_ + "/target.csv", link = dir_ + "/link.csv";
    ASSERT_TRUE(write_whole_file(target, "old", nullptr));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(write_whole_file(link, "through", nullptr));
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read(target), "through");
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);   // a replaced file keeps its permission bits
}

}  // namespace
