/*
 * Gives each test its own temporary directory and runs the host's entry function in the test
 * process, catching its output in string streams. SetUp makes the directory, the helpers fill and
 * inspect it, and TearDown deletes it with its contents.
 */
#pragma once

// A fresh folder for a test that runs tactora-host, and the verbs to run it in this process.

#include "host/app/HostApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

class RunFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The clock count keeps repeated runs of one test apart.
        dir = std::filesystem::temp_directory_path() /
              (std::string("tactora-") + test->test_suite_name() + "-" + test->name() + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the path is returned.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }

    // A file that cannot be opened reads as an empty string.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // Both streams are emptied first, so they hold the output of the latest run only.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "tactora-host");
        out.str("");
        err.str("");
        return host::app::RunHost(args, {out, err, false});
    }

    // The names in a folder, sorted; hidden ones (staging files) included.
    static std::vector<std::string> filesIn(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no fixed order; sorting lets results be compared with a literal
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path dir;
    std::ostringstream out, err;
    const std::string plugin = TACTORA_PLUGIN_PATH;
};
