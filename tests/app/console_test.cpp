// The console's append rules, its text limit, the caret and the log file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "console.h"
#include "scripted_frontend.h"

namespace {

using quorin::Console;

struct AppendCase {
    const char* name;
    std::string before;     // console content before (caret at its end unless moved)
    long caret;             // -1: at the end
    std::vector<std::string> messages;
    std::string after;
};

std::string rep(char c, std::size_t n) { return std::string(n, c); }

TEST(Console, AppendRules)
{
    const std::string cap_crlf = rep('x', 1021) + "\n" + "tail";   // the pair would need 1,022 and 1,023
    const AppendCase cases[] = {
        {"empty message", "", -1, {""}, " "},
        {"2,000 characters", "", -1, {rep('a', 2000)}, " " + rep('a', 1022)},
        {"CR LF pair at the cap is dropped whole", "", -1, {cap_crlf}, " " + rep('x', 1021)},
        {"CR LF pair that just fits", "", -1, {rep('x', 1020) + "\nz"}, " " + rep('x', 1020) + "\r\n"},
        {"existing CR kept", "", -1, {"a\r\nb"}, " a\r\r\nb"},
        {"two messages on one line", "", -1, {"x", "y"}, " x y"},
        {"lone line feed", "abc", -1, {"\n"}, "abc \r\n"},
        {"limit reached empties, message starts anew", rep('c', 16380), -1, {"0123456789"}, " 0123456789"},
        {"exactly at the limit stays", rep('c', 16373), -1, {"0123456789"}, rep('c', 16373) + " 0123456789"},
        {"insertion at a moved caret", "hello world", 5, {"X"}, "hello X world"},
    };
    for (const auto& c : cases) {
        apptest::ScriptedFrontend fe;
        Console con(&fe);
        con.edit(0, 0, c.before);
        fe.screen = c.before;
        if (c.caret >= 0)
            con.set_caret(static_cast<std::size_t>(c.caret));
        for (const auto& m : c.messages)
            con.append_text(m.c_str());
        EXPECT_EQ(con.text(), c.after) << c.name;
        EXPECT_EQ(fe.screen, c.after) << c.name << ": the front end mirrors the model";
        EXPECT_LE(con.text().size(), Console::kTextLimit) << c.name;
    }
}

TEST(Console, CaretFollowsAppendsAndStaysAtAMovedPlace)
{
    Console con;
    con.append_text("one\n");
    con.append_text("two\n");
    EXPECT_EQ(con.caret(), con.text().size());
    con.set_caret(5);   // the user clicked behind " one\r"
    con.append_text("A");
    con.append_text("B");
    EXPECT_EQ(con.text(), " one\r A B\n two\r\n");
    con.set_caret(100000);
    EXPECT_EQ(con.caret(), con.text().size());
}

class LogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char t[] = "/tmp/quorin-log-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir_ = t;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string read(const std::string& name)
    {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string dir_;
};

TEST_F(LogFile, LinesCutTo255AndEveryLineEndedByCrLf)
{
    Console con;
    con.append_text("first\n");
    con.append_text(rep('L', 299).c_str());   // with the blank: a line of 300 characters
    con.append_text("\n");
    con.append_text("a\r\nb");                // a CR inside a line stays in that line
    ASSERT_TRUE(con.write_log_file(dir_ + "/Quorin.log"));
    const std::string expect = " first\r\n" + (" " + rep('L', 254)) + "\r\n" + " a\r\r\n" + "b\r\n";
    EXPECT_EQ(read("Quorin.log"), expect);
}

TEST_F(LogFile, EmptyLastLineAndReplacedWhole)
{
    {
        std::ofstream old(dir_ + "/Quorin.log", std::ios::binary);
        old << std::string(5000, 'o');
    }
    Console con;
    con.append_text("done\n");
    ASSERT_TRUE(con.write_log_file(dir_ + "/Quorin.log"));
    EXPECT_EQ(read("Quorin.log"), " done\r\n\r\n");
    // nothing is left behind next to it
    EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(LogFile, UnwritableDirectoryLeavesNoFileAndReportsIt)
{
    Console con;
    con.append_text("x");
    EXPECT_FALSE(con.write_log_file(dir_ + "/missing/Quorin.log"));
}

}  // namespace

namespace {

// Runs `write` as a user without rights on others' files: the process is
// root in the test machines, and root may open a read-only file for writing.
// Returns what `write` returned, from a child process.
bool as_plain_user(const std::function<bool()>& write)
{
    if (geteuid() != 0)
        return write();
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        _exit(write() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "could not become a plain user";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(LogFile, ALinkIsWrittenThroughToItsTargetAndStaysALink)
{
    ASSERT_EQ(mkdir((dir_ + "/elsewhere").c_str(), 0755), 0);
    std::ofstream(dir_ + "/elsewhere/kept.log") << "old";
    ASSERT_EQ(symlink("elsewhere/kept.log", (dir_ + "/Quorin.log").c_str()), 0);
    // a link to a file that is not there yet is followed as well
    ASSERT_EQ(symlink((dir_ + "/elsewhere/new.log").c_str(), (dir_ + "/next.log").c_str()), 0);
    Console con;
    con.append_text("linked\n");
    ASSERT_TRUE(con.write_log_file(dir_ + "/Quorin.log"));
    ASSERT_TRUE(con.write_log_file(dir_ + "/next.log"));
    struct stat st {};
    ASSERT_EQ(lstat((dir_ + "/Quorin.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read("elsewhere/kept.log"), " linked\r\n\r\n");
    ASSERT_EQ(lstat((dir_ + "/next.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read("elsewhere/new.log"), " linked\r\n\r\n");
    // the temporary file went beside the target, and nothing is left of it
    EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "/elsewhere' | wc -l) -eq 2").c_str()), 0);
}

TEST_F(LogFile, AFileTheUserCannotWriteIsLeftAsItIsAndAWrittenOneKeepsItsMode)
{
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);   // the directory is writable for everybody
    std::ofstream(dir_ + "/Quorin.log") << "read-only";
    ASSERT_EQ(chmod((dir_ + "/Quorin.log").c_str(), 0444), 0);
    Console con;
    con.append_text("new\n");
    EXPECT_FALSE(as_plain_user([&] { return con.write_log_file(dir_ + "/Quorin.log"); }));
    EXPECT_EQ(read("Quorin.log"), "read-only");
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/Quorin.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);

    std::ofstream(dir_ + "/private.log") << "old";
    ASSERT_EQ(chmod((dir_ + "/private.log").c_str(), 0600), 0);
    ASSERT_TRUE(con.write_log_file(dir_ + "/private.log"));
    EXPECT_EQ(read("private.log"), " new\r\n\r\n");
    ASSERT_EQ(stat((dir_ + "/private.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
