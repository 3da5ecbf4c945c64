#include "app/run_state.hpp"
#include "output/result_files.hpp"

#include <gtest/gtest.h>

using namespace tervane;

TEST(OutputFileTable, PathsInTheOutputFolder) {
    struct Case {
        const char* folder;
        const char* folder_after;
        std::int32_t length;
        const char* echo;
    };
    const Case cases[] = {
        {"", "", 0, "tervane.info"},
        {"   ", "   ", 0, "tervane.info"},
        {"results", "results/", 8, "results/tervane.info"},
        {"results/", "results//", 9, "results//tervane.info"}, // "/" appended regardless
        {"/tmp/run 1  ", "/tmp/run 1/", 11, "/tmp/run 1/tervane.info"},
    };
    for (const Case& c : cases) {
        run_state_reset();
        output_folder = c.folder;
        result_file_names();
        EXPECT_EQ(output_folder, c.folder_after) << c.folder;
        EXPECT_EQ(output_folder_length, c.length) << c.folder;
        EXPECT_EQ(output_file_path(OutputFile::EchoFile), c.echo) << c.folder;
    }
    EXPECT_EQ(output_file_path(OutputFile::BinaryInfoFile), "/tmp/run 1/tervane.bnfo");
    EXPECT_EQ(output_file_path(OutputFile::MessageFile), "/tmp/run 1/tervane.err");
    EXPECT_EQ(output_file_path(OutputFile::IndexFile), "/tmp/run 1/tervane.idx");
    EXPECT_EQ(output_file_path(OutputFile::ErodedElements), "/tmp/run 1/eroded_elements.info");
    EXPECT_EQ(output_file_unit(OutputFile::EchoFile), 7);
    EXPECT_EQ(output_file_unit(OutputFile::BinaryInfoFile), 98);
    EXPECT_EQ(output_file_unit(OutputFile::MessageFile), 14);
    EXPECT_EQ(output_file_unit(OutputFile::IndexFile), -1);
    // A long folder is not cut short into another file's name.
    run_state_reset();
    output_folder = std::string(995, 'f');
    result_file_names();
    EXPECT_EQ(output_file_path(OutputFile::ErodedElements),
              std::string(995, 'f') + "/eroded_elements.info");
    run_state_reset();
}
