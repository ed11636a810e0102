// The box files shipped in boxes/: each one builds a box, the built-in
// default box is boxes/default.box, and none of them writes beside itself.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sim/box.h"
#include "sim/eeprom24c02.h"

namespace {

std::vector<std::string> shipped_box_files()
{
    std::vector<std::string> files;
    if (DIR* d = opendir(TARVENIX_BOXES_DIR)) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".box") == 0)
                files.push_back(std::string(TARVENIX_BOXES_DIR) + name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ShippedBoxes, EachBuildsABoxAndKeepsItsEepromOutOfItsDirectory)
{
    const auto files = shipped_box_files();
    ASSERT_GE(files.size(), 6u);
    for (const std::string& f : files) {
        std::string error;
        auto box = tvsim::Box::from_file(f, &error);
        ASSERT_TRUE(box != nullptr) << f << ":\n" << error;
        // installed, their directory belongs to the system: the EEPROM lives
        // in the user's state directory, or nowhere
        const std::string image = box->eeprom().image_path();
        EXPECT_TRUE(image.empty() || image == tvsim::Eeprom24c02::image_in_state_dir(f)) << f << ": " << image;
    }
}

TEST(ShippedBoxes, TheBuiltInDefaultBoxIsDefaultBox)
{
    std::ifstream in(std::string(TARVENIX_BOXES_DIR) + "default.box");
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(file.empty());
    const std::string text = tvsim::Box::default_box_text();
    EXPECT_EQ(text.substr(0, file.size()), file);
    // with its EEPROM where it always was
    EXPECT_EQ(text.substr(file.size()), "\neeprom.image = " + tvsim::Eeprom24c02::default_image_path() + "\n");
}

}  // namespace
