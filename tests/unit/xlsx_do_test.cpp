// Excel do through the do road on real workbooks: the batch on the sample
// saves and reads back, and every refusal leaves the file byte for byte as
// it was.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "roads/roads.hpp"
#include "mcp/json.hpp"
#include "malformed_formula_cases.hpp"
#include "mcp/server.hpp"
#include "scratch.hpp"
#include "xlsx_test_util.hpp"

namespace {

using namespace xlsxtest;
namespace fs = std::filesystem;

// Binary mode keeps line-ending conversion from hiding a difference, as the tests compare whole
// files by these bytes. A file that can't be opened reads as an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every test gets a fresh directory and works on copies in it, so saving can't alter the samples
// and fixtures that other tests read.
class XlsxDo : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testfs::make_temp_dir("xlsx-do");
        // A fatal failure here keeps the test body from running. With an empty dir_, copy would
        // build paths relative to the working directory.
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The name must be new within the test, since copy_file throws when the target exists. It also
    // shows up in the "saved ..." line of the output.
    std::string copy(const std::string& from, const std::string& name) {
        fs::path to = fs::path(dir_) / name;
        fs::copy_file(from, to);
        return to.string();
    }
    std::string dir_;
};

TEST_F(XlsxDo, SampleBatchSavesAndReadsBack) {
    std::string path = copy(QUIREPAD_SOURCE_DIR "/samples/sample.xlsx", "sample.xlsx");
    // One batch mixes a percentage, text, formulas and a clear. The reply lists the changes in the
    // order of the operations, then the notes, then the outcome. B7 had no percent format of its
    // own, so 41% takes that of the cell above and reads back as 41.0%.
    lib::Result<std::string> r = roads::run_do_cut(
        path, "set s1.B7 41%; set s1.E12 'note'; set s1.C2 =SUM(A1:A3); set s1.D2 =IF(A1=\"x\",1,2); clear s1.A1", {});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r,
              "+ s1.B7 41.0%\n"
              "+ s1.E12 \"note\"\n"
              "+ s1.C2 =SUM(A1:A3)\n"
              "+ s1.D2 =IF(A1=\"x\",1,2)\n"
              "- s1.A1\n"
              "\xC2\xB7 s1.B7 took the percent format of s1.B6\n"
              "\xC2\xB7 formulas recalculate on open\n"
              "saved sample.xlsx");
    // The results the edit may have changed are gone with it: no formula
    // shows one until the workbook is calculated again.
    EXPECT_EQ(see_file(path, options("s1")),
              "s1 \"Q1 Sales\" A2:E12, table Sales A3:E6\n"
              "A2 Units and revenue in USD||=SUM(A1:A3)|=IF(A1=\"x\",1,2)\n"
              "A3 Region|Share|Closed|Units|Revenue\n"
              "A4 North|=D4/D$7|2025-01-15|120|1500.5\n"
              "A5 South|=D5/D$7|2025-02-03|90|1100\n"
              "A6 East|=D6/D$7|2025-03-28|130|1720.25\n"
              "A7 Total|41.0%||=SUM(D4:D6)|=SUM(E4:E6)\n"
              "E12 note");
    // A dry run of the same on the saved file changes nothing.
    std::string before = read_file(path);
    roads::DoOptions dry;
    dry.dry = true;
    // Run on the file just saved, so it also shows that the writer's own output can be opened and
    // planned again.
    lib::Result<std::string> again = roads::run_do_cut(path, "set s1.E13 1", dry);
    ASSERT_TRUE(again) << again.error().display();
    // The flag is set already: no note this time.
    EXPECT_EQ(*again, "+ s1.E13 1\ndry run: nothing saved");
    EXPECT_EQ(read_file(path), before);
}

TEST_F(XlsxDo, RefusalsLeaveTheFileAsItWas) {
    // A1 holds the text of the shared formula and A2 only points to it through si="0". Overwriting
    // A1 would leave A2 with nothing to copy, while A2 can be replaced freely, as the end of this
    // test does.
    Book shared = one_sheet(
        R"(<row r="1"><c r="A1"><f t="shared" ref="A1:A3" si="0">B1</f><v>0</v></c></row>)"
        R"(<row r="2"><c r="A2"><f t="shared" si="0"/><v>0</v></c></row>)");
    std::string shared_path = (fs::path(dir_) / "shared.xlsx").string();
    {
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the workbook is opened.
        std::ofstream(shared_path, std::ios::binary) << book_bytes(shared);
    }
    std::string sample = copy(QUIREPAD_SOURCE_DIR "/samples/sample.xlsx", "s.xlsx");
    std::string py = copy(fixture("openpyxl.xlsx"), "py.xlsx");
    std::string pivot = copy(fixture("pivot.xlsx"), "pivot.xlsx");
    struct Case {
        std::string path;
        const char* ops;
        const char* error;
    };
    // The number in "op 2" counts from 1. In those rows the first operation is acceptable by
    // itself, so the unchanged file shows that a batch is saved whole or not at all.
    const Case cases[] = {
        {sample, "set s1.E12 1; set s2.B1 x", "op 2 `set s2.B1 x`: s2.B1 is inside merged A1:C1; set A1 instead"},
        {sample, "set s1.B3 Part", "op 1 `set s1.B3 Part`: s1.B3 is a header of table Sales; renaming table columns isn't supported yet"},
        {py, "set s1.B17 1", "op 1 `set s1.B17 1`: s1.B17 is part of array formula B16:B17; editing array formulas isn't supported yet"},
        {shared_path, "set s1.A1 1", "op 1 `set s1.A1 1`: s1.A1 holds the shared formula that A1:A3 copies; editing it isn't supported yet (edit the other cells, or rewrite them all)"},
        {py, "set s1.A20 1; set s4.A1 1", "op 2 `set s4.A1 1`: s4 is a chart sheet; only worksheets can be edited"},
        {sample, "set s1.E9 2025-11-30", "op 1 `set s1.E9 2025-11-30`: s1.E9 isn't formatted as a date; quote the value to store it as text, or format the cell first"},
        // A pivot table as LibreOffice writes it: its body, its page field
        // and the blank row between them.
        {pivot, "set s2.E1 1; set s2.C7 1", "op 2 `set s2.C7 1`: s2.C7 is part of pivot table Sales (B4:C9); edit its source data instead, as LibreOffice and Excel redraw the table from it"},
        {pivot, "set s2.C4 North", "op 1 `set s2.C4 North`: s2.C4 is part of pivot table Sales (B4:C9); edit its source data instead, as LibreOffice and Excel redraw the table from it"},
        {pivot, "clear s2.C5", "op 1 `clear s2.C5`: s2.C5 is part of pivot table Sales (B4:C9); edit its source data instead, as LibreOffice and Excel redraw the table from it"},
    };
    for (const Case& c : cases) {
        // Read again for each row, because several rows share one workbook and each refusal is
        // judged on its own.
        std::string before = read_file(c.path);
        lib::Result<std::string> r = roads::run_do_cut(c.path, c.ops, {});
        ASSERT_FALSE(r) << c.ops;
        EXPECT_EQ(r.error().display(), c.error);
        EXPECT_EQ(read_file(c.path), before) << c.ops;
    }
    for (const malformed::FormulaCase& c : malformed::CASES) {
        std::string before = read_file(sample);
        // The sample can be used again here because the refusals above left it unchanged.
        lib::Result<std::string> r = roads::run_do_cut(sample, std::string(c.ops), {});
        ASSERT_FALSE(r) << c.ops;
        EXPECT_EQ(r.error().display(), c.error);
        EXPECT_EQ(read_file(sample), before) << c.ops;
    }
    // Beside the pivot table, and in its source, cells can be set.
    lib::Result<std::string> beside = roads::run_do_cut(pivot, "set s2.E1 next; set s2.D7 1; set s1.C2 99", {});
    ASSERT_TRUE(beside) << beside.error().display();
    EXPECT_EQ(*beside, "~ s2.E1 \"next\"\n+ s2.D7 1\n~ s1.C2 99\nsaved pivot.xlsx");
    // The dependent of the shared formula can be set.
    lib::Result<std::string> dependent = roads::run_do_cut(shared_path, "set s1.A2 5", {});
    ASSERT_TRUE(dependent) << dependent.error().display();
    // A2 held a formula before, so the change is marked with ~ where a newly filled cell gets +.
    EXPECT_EQ(*dependent, "~ s1.A2 5\n\xC2\xB7 formulas recalculate on open\nsaved shared.xlsx");
}

TEST_F(XlsxDo, TheMcpToolPlansTheSame) {
    std::string path = copy(QUIREPAD_SOURCE_DIR "/samples/sample.xlsx", "mcp.xlsx");
    std::string before = read_file(path);
    // The same kind of batch sent as a JSON-RPC tool call, with dry as an argument. The reply has
    // to carry the same change lines and notes as a direct run.
    nlohmann::json call = {{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"},
                           {"params", {{"name", "quirepad_do"},
                                       {"arguments", {{"path", path}, {"ops", "set s1.B7 41%; clear s1.A1"}, {"dry", true}}}}}};
    auto reply = mcp::handle_request(call);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["content"][0]["text"],
              "+ s1.B7 41.0%\n- s1.A1\n\xC2\xB7 s1.B7 took the percent format of s1.B6\n"
              "\xC2\xB7 formulas recalculate on open\ndry run: nothing saved");
    // The reply only claims that nothing was saved; comparing the bytes proves it.
    EXPECT_EQ(read_file(path), before);
}

}  // namespace

namespace {

// Sheets named "S1" and "S3" beside "Input": s1 is the first sheet, as the
// outline labels it; the sheet named S1 is reached as S1!A1.
TEST_F(XlsxDo, PositionalRefsWriteTheSheetTheOutlineLabels) {
    std::string path = copy(QUIREPAD_FIXTURES "/xlsx/positional_names.xlsx", "positional_names.xlsx");
    // The reply names sheets by position whatever form the request used, so S1!B1 comes back as
    // s2.B1.
    lib::Result<std::string> r = roads::run_do_cut(path, "set s1.A1 42; set S1!B1 7; set s3.C1 8", {});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, "~ s1.A1 42\n+ s2.B1 7\n+ s3.C1 8\nsaved positional_names.xlsx");
    EXPECT_EQ(see_file(path, options("s1.A1")), "s1.A1 42 number");
    EXPECT_EQ(see_file(path, options("s2")), "s2 \"S1\" A1:B1\nA1 named S1|7");
    // Quoting makes it a sheet name, so it reaches the second sheet, where a bare s1 means the
    // first.
    EXPECT_EQ(see_file(path, options("'S1'")), "s2 \"S1\" A1:B1\nA1 named S1|7");
    // Only the heading is compared. Its range reaching C1 shows that the new cell landed on this
    // sheet.
    EXPECT_TRUE(see_file(path, options("s3")).starts_with("s3 \"S3\" A1:C1\n"));
}

}  // namespace
