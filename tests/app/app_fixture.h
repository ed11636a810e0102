// The program's core on the simulated box: a fresh library state with its
// own directory, the box behind a logging port, a scripted front end, and a
// temporary working directory for the files the program writes.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app.h"
#include "bus_events.h"
#include "fixture.h"
#include "port/port.h"
#include "port/port_session.h"
#include "scripted_frontend.h"
#include "sim/box_control.h"
#include "tarvenix.h"
#include "tee_port.h"

namespace apptest {

class AppOnBox : public testsupport::LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        char t[] = "/tmp/quorin-cwd-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        cwd_ = t;
        char old[4096];
        ASSERT_NE(getcwd(old, sizeof old), nullptr);
        old_cwd_ = old;
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
    }
    void TearDown() override
    {
        app_.reset();
        LibraryTest::TearDown();
        (void)chdir(old_cwd_.c_str());
        std::system(("rm -rf '" + cwd_ + "'").c_str());
    }
    // The box of `box_text` behind the logging port, the program created
    // with `args` (its sink registered); nothing set up yet.
    void start(const std::string& box_text, const std::string& args = "-")
    {
        box_ = testsupport::make_box(box_text);
        ASSERT_TRUE(box_ != nullptr);
        port_session().attach_box(box_.get());
        tee_ = std::make_unique<TeePort>(port_session().sim());
        port_session().set_override(tee_.get());
        app_ = std::make_unique<quorin::App>(fe_);
        app_->log_path = cwd_ + "/Quorin.log";
        app_->pass_wait_ms = 0;
        app_->create(args);
    }
    // Started and set up by File > AutoSetup (answered Yes).
    void start_set_up(const std::string& box_text)
    {
        start(box_text);
        fe_.answers = {true};
        tee_->recording = false;
        app_->file_autosetup();
        tee_->recording = true;
        ASSERT_EQ(IsTarvenixInitialized(), 1) << app_->console().text();
        tee_->log.clear();
        fe_.calls.clear();
        fe_.questions.clear();
    }
    // Executes a command as the dialog does; returns what it added to the console.
    std::string run(const std::string& typed)
    {
        const std::size_t before = app_->console().text().size();
        app_->command_execute(typed);
        return app_->console().text().substr(before);
    }
    std::vector<BusEvent> writes() const { return bus_writes(tee_->log, box_->box_base()); }
    std::string read_cwd(const std::string& name) const
    {
        std::ifstream in(cwd_ + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    ScriptedFrontend fe_;
    std::unique_ptr<TeePort> tee_;
    std::unique_ptr<quorin::App> app_;
    std::string cwd_, old_cwd_;
};

}  // namespace apptest
