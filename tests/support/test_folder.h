// A folder of the temporary directory for one test, removed with everything in it when the test
// ends. Its name comes from the test's suite and name, with the slashes of parameterised tests
// made underscores, so that it is one folder, not one inside another.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

class TestFolder {
public:
    explicit TestFolder(const std::string& prefix)
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = prefix + "_" + std::to_string(getpid()) + "_" + test->test_suite_name() +
                           "_" + test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        folder = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~TestFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};
