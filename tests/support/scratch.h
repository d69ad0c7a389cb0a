#pragma once
// A fresh, empty folder for the running test case inside its executable's scratch folder, named
// after the suite and the case, so files of one case never meet another's.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

inline std::string FreshTestDir() {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char &c : name)
        if (c == '/') c = '_';
    std::string dir = std::string(ZRV_SCRATCH) + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}
