// .ods do through the do road and the MCP tool on files LibreOffice wrote:
// a batch saves and reads back, a set far down a sheet of repeated filler
// rows splits them, and every refusal and every request that changes
// nothing leaves the file byte for byte as it was.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "roads/roads.hpp"
#include "mcp/json.hpp"
#include "malformed_formula_cases.hpp"
#include "mcp/server.hpp"
#include "ods_test_util.hpp"
#include "scratch.hpp"

namespace {

using namespace odstest;
namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class OdsDo : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testfs::make_temp_dir("ods-do");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string copy(const std::string& from, const std::string& name) {
        fs::path to = fs::path(dir_) / name;
        fs::copy_file(from, to);
        return to.string();
    }
    std::string dir_;
};

TEST_F(OdsDo, SampleBatchSavesAndReadsBack) {
    std::string path = copy(QUIREPAD_SOURCE_DIR "/samples/sample.ods", "sample.ods");
    lib::Result<std::string> r =
        roads::run_do_cut(path, "set s2.B2 400; set s1.A3 'Lease'; set s1.E2 =IF(B3>0,\"y\",\"n\")", {});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, "~ s2.B2 400\n~ s1.A3 \"Lease\"\n+ s1.E2 =IF(B3>0,\"y\",\"n\")\n"
                  "\xC2\xB7 formulas recalculate on open\nsaved sample.ods");
    EXPECT_EQ(see_file(path, options("s1.E2")).substr(0, 23), "s1.E2 =IF(B3>0,\"y\",\"n\")");
    EXPECT_EQ(see_file(path, options("s2.B2")), "s2.B2 400 number");
}

TEST_F(OdsDo, ASetFarDownSplitsTheFillerRows) {
    std::string path = copy(fixture("edit.ods"), "edit.ods");
    lib::Result<std::string> r = roads::run_do_cut(path, "set s2.D5000 7", {});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, "+ s2.D5000 7\n\xC2\xB7 formulas recalculate on open\nsaved edit.ods");
    EXPECT_EQ(see_file(path, options("s2.C5000:D5001")), "s2 \"Filler\" A1:D5000\nD5000 7");
    EXPECT_EQ(see_file(path, options("s2.A10:B11")), "s2 \"Filler\" A1:D5000\nA10 filler|1");
}

TEST_F(OdsDo, RefusalsAndNoChangeLeaveTheFileAsItWas) {
    std::string path = copy(fixture("edit.ods"), "edit.ods");
    std::string matrix = copy(fixture("book.ods"), "book.ods");
    std::string before = read_file(path);
    std::string matrix_before = read_file(matrix);
    std::string pivot = copy(fixture("pivot.ods"), "pivot.ods");
    std::string pivot_before = read_file(pivot);
    struct Case {
        std::string path, ops, error;
    };
    const std::vector<Case> cases = {
        {path, "set s3.A1 x", "op 1 `set s3.A1 x`: s3.A1: sheet \"Locked\" is protected; unprotect it first"},
        {path, "set s1.B6 x", "op 1 `set s1.B6 x`: s1.B6 is inside merged A6:B6; set A6 instead"},
        {path, "set s1.F2 40%", "op 1 `set s1.F2 40%`: s1.F2 isn't formatted as a percentage, so the value would not "
                                "display as one; set the fraction 0.4 or format the cell first"},
        {path, "set s1.B2 1; set s1.B3 =SUM(A:A)", "op 2 `set s1.B3 =SUM(A:A)`: whole-column and whole-row references "
                                                  "aren't supported; write a cell range like A1:A100"},
        {matrix, "set s2.B2 5", "s1 holds a matrix formula (C5:D6) whose stored result can't be refreshed here, so an "
                                "edit that could feed it is refused; edit it in LibreOffice or Excel"},
        // A data pilot's target range: its caption, page field, the blank
        // row and its body.
        {pivot, "set s2.E1 1; set s2.C7 1", "op 2 `set s2.C7 1`: s2.C7 is part of pivot table Sales (B3:C9); edit its "
                                            "source data instead, as LibreOffice and Excel redraw the table from it"},
        {pivot, "set s2.C4 North", "op 1 `set s2.C4 North`: s2.C4 is part of pivot table Sales (B3:C9); edit its "
                                   "source data instead, as LibreOffice and Excel redraw the table from it"},
        {pivot, "clear s2.C5", "op 1 `clear s2.C5`: s2.C5 is part of pivot table Sales (B3:C9); edit its source data "
                               "instead, as LibreOffice and Excel redraw the table from it"},
    };
    for (const Case& c : cases) {
        lib::Result<std::string> r = roads::run_do_cut(c.path, c.ops, {});
        ASSERT_FALSE(r) << c.ops;
        EXPECT_EQ(r.error().display(), c.error);
    }
    for (const malformed::FormulaCase& c : malformed::CASES) {
        lib::Result<std::string> r = roads::run_do_cut(path, std::string(c.ops), {});
        ASSERT_FALSE(r) << c.ops;
        EXPECT_EQ(r.error().display(), c.error);
    }
    lib::Result<std::string> none = roads::run_do_cut(path, "clear s1.E30; clear s2.D9", {});
    ASSERT_TRUE(none) << none.error().display();
    EXPECT_EQ(*none, "no changes; file not written");
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(read_file(matrix), matrix_before);
    EXPECT_EQ(read_file(pivot), pivot_before);
    // Beside the pivot table, and in its source, cells can be set.
    lib::Result<std::string> beside = roads::run_do_cut(pivot, "set s2.E1 next; set s2.D7 1; set s1.C2 99", {});
    ASSERT_TRUE(beside) << beside.error().display();
    EXPECT_EQ(*beside, "~ s2.E1 \"next\"\n+ s2.D7 1\n~ s1.C2 99\nsaved pivot.ods");
}

TEST_F(OdsDo, TheMcpToolPlansTheSame) {
    std::string path = copy(fixture("edit.ods"), "mcp.ods");
    std::string before = read_file(path);
    nlohmann::json call = {{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"},
                           {"params", {{"name", "quirepad_do"},
                                       {"arguments", {{"path", path}, {"ops", "set s1.C3 41%; clear s1.A1"}, {"dry", true}}}}}};
    auto reply = mcp::handle_request(call);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["content"][0]["text"],
              "+ s1.C3 41.0%\n- s1.A1\n\xC2\xB7 s1.C3 took the percent format of s1.C2\n"
              "\xC2\xB7 formulas recalculate on open\ndry run: nothing saved");
    EXPECT_EQ(read_file(path), before);
}

}  // namespace

namespace {

// Sheets named "S1" and "S3" beside "Input": s1 is the first sheet, as the
// outline labels it; the sheet named S1 is reached as S1!A1.
TEST_F(OdsDo, PositionalRefsWriteTheSheetTheOutlineLabels) {
    std::string path = copy(fixture("positional_names.ods"), "positional_names.ods");
    lib::Result<std::string> r = roads::run_do_cut(path, "set s1.A1 42; set S1!B1 7; set s3.C1 8", {});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_TRUE(r->starts_with("~ s1.A1 42\n+ s2.B1 7\n+ s3.C1 8\n")) << *r;
    EXPECT_EQ(see_file(path, options("s1.A1")), "s1.A1 42 number");
    EXPECT_EQ(see_file(path, options("s2")), "s2 \"S1\" A1:B1\nA1 named S1|7");
    EXPECT_EQ(see_file(path, options("'S1'")), "s2 \"S1\" A1:B1\nA1 named S1|7");
    EXPECT_TRUE(see_file(path, options("s3")).starts_with("s3 \"S3\" A1:C1\n"));
}

}  // namespace

namespace {

// Excel formats ending in a text section, as LibreOffice writes them: a text
// style whose map applies a date or percentage style to any number. The
// outline and the planner read the format alike, as the value shows it.
TEST_F(OdsDo, FormatsThatMapNumbersToDatesTakeDates) {
    std::string path = copy(fixture("mapped_formats.ods"), "mapped.ods");
    EXPECT_EQ(see_file(path, options("s1.B1")), "s1.B1 2006-09-11 date fmt date");
    EXPECT_EQ(see_file(path, options("s1.B3")), "s1.B3 50.00% number raw 0.5 fmt percent(2)");
    lib::Result<std::string> r = roads::run_do_cut(
        path, "set s1.B1 2025-11-30; set s1.B2 2025-12-01; set s1.B3 12.5%; set s1.B6 2026-01-02", {});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, "~ s1.B1 2025-11-30\n+ s1.B2 2025-12-01\n~ s1.B3 12.50%\n+ s1.B6 2026-01-02\n"
                  "\xC2\xB7 s1.B6 took the date format of s1.B5\nsaved mapped.ods");
    EXPECT_EQ(see_file(path, options("s1.B2")), "s1.B2 2025-12-01 date fmt date");
    EXPECT_EQ(see_file(path, options("s1.B6")), "s1.B6 2026-01-02 date fmt date");
    // A number style that only maps negatives to another number style
    // still takes no date.
    lib::Result<std::string> refused = roads::run_do_cut(path, "set s1.B4 2025-11-30", {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "op 1 `set s1.B4 2025-11-30`: s1.B4 isn't formatted as a date; quote the "
                                         "value to store it as text, or format the cell first");
}

}  // namespace
