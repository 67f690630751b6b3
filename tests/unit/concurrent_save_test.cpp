// Two quirepad processes editing one file at the same moment: each reply that
// says "saved" must stand in the file afterwards. One of two overlapping
// edits is saved and the other refused; neither is lost while its reply
// claims it was saved.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "pkg/pkg.hpp"
#include "process.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}


TEST(ConcurrentSave, OfTwoOverlappingEditsNoneIsLostUnseen) {
    const std::string dir = testfs::make_temp_dir("concurrent");
    ASSERT_FALSE(dir.empty());
    const std::string original = testfs::large_sample_docx(16u << 20);
    ASSERT_FALSE(original.empty());
    const fs::path file = fs::path(dir) / "big.docx";
    struct Editor {
        std::string ops;
        std::string text;  // what its edit leaves in the document
    };
    const Editor editors[2] = {{"replace p1 'Edited by the first'", "Edited by the first"},
                               {"replace p2 'Edited by the second'", "Edited by the second"}};
    const std::string refused = "error: big.docx changed while it was being edited; nothing saved\n";
    int rounds_with_a_refusal = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        {
            std::ofstream(file, std::ios::binary) << original;
        }
        testproc::ProcessResult results[2];
        std::latch start(2);
        std::vector<std::thread> runs;
        for (int i = 0; i < 2; ++i) {
            runs.emplace_back([&, i] {
                start.arrive_and_wait();
                results[i] = testproc::run_quirepad({"do", "big.docx", editors[i].ops}, {}, dir);
            });
        }
        for (auto& t : runs) t.join();

        auto after = pkg::open_package(slurp(file));
        ASSERT_TRUE(after) << after.error().display();
        auto body = pkg::read_part(*after, "word/document.xml");
        ASSERT_TRUE(body) << body.error().display();
        int saved = 0;
        for (int i = 0; i < 2; ++i) {
            const auto& r = results[i];
            if (r.exit_status == 0) {
                EXPECT_TRUE(r.out.ends_with("saved big.docx\n")) << r.out;
                // A reply that says saved is in the file.
                EXPECT_NE(body->find(editors[i].text), std::string::npos) << "edit " << i << " lost";
                ++saved;
            } else {
                EXPECT_EQ(r.exit_status, 1) << r.err;
                EXPECT_EQ(r.err, refused);
            }
        }
        EXPECT_GE(saved, 1);
        if (saved == 1) ++rounds_with_a_refusal;
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_FALSE(e.path().filename().string().starts_with(".quirepad-")) << e.path();
    }
    // Not a condition (the runs may happen not to overlap): how often they did.
    std::printf("rounds in which one of the two edits was refused: %d of 20\n", rounds_with_a_refusal);
    fs::remove_all(dir);
}

}  // namespace
