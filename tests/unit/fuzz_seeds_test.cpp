// The do fuzz targets start from their committed seeds: each seed must get
// through the plan to the rebuilt file and its read-back, or the fuzzer only
// explores refusals. The seeds run through the targets' own bodies, and the
// read-back comparisons those bodies end with must catch a file that holds
// other than what was planned.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "../../fuzz/docx_do.hpp"
#include "../../fuzz/odp_do.hpp"
#include "../../fuzz/ods_do.hpp"
#include "../../fuzz/odt_do.hpp"
#include "../../fuzz/pdf_do.hpp"
#include "../../fuzz/pptx_do.hpp"
#include "../../fuzz/read_back.hpp"
#include "../../fuzz/xlsx_do.hpp"
#include "pkg/pkg.hpp"
#include "pkg/zip.hpp"
#include "script/ops.hpp"

namespace {

namespace fs = std::filesystem;

// name is also the target's folder under fuzz/corpus, so the two have to agree; run takes the
// bytes of one seed.
struct DoTarget {
    const char* name;
    fuzz::DoRun (*run)(std::string_view);
};

// The seed test walks this table, so a new target is covered once it has a row here and at least
// one seed in its folder.
const DoTarget DO_TARGETS[] = {
    {"docx_do_fuzz", fuzz::docx_do}, {"xlsx_do_fuzz", fuzz::xlsx_do}, {"pptx_do_fuzz", fuzz::pptx_do},
    {"odt_do_fuzz", fuzz::odt_do},   {"ods_do_fuzz", fuzz::ods_do},   {"odp_do_fuzz", fuzz::odp_do},
    {"pdf_do_fuzz", fuzz::pdf_do},
};

TEST(FuzzSeeds, EveryDoSeedReachesTheReadBack) {
    for (const DoTarget& target : DO_TARGETS) {
        const fs::path dir = fs::path(QUIREPAD_SOURCE_DIR) / "fuzz" / "corpus" / target.name;
        std::vector<fs::path> seeds;
        // Iterating a folder that doesn't exist would throw. Skipping it leaves seeds empty, and
        // the check below then names the target.
        if (fs::is_directory(dir))
            for (const auto& e : fs::directory_iterator(dir))
                if (e.is_regular_file()) seeds.push_back(e.path());
        // Directory order is unspecified; sorting makes failures come in the same order on each
        // run.
        std::sort(seeds.begin(), seeds.end());
        EXPECT_FALSE(seeds.empty()) << target.name << " has no seeds";
        for (const fs::path& seed : seeds) {
            lib::Result<std::string> bytes = pkg::read_input(seed.string());
            // An unreadable seed ends the whole test, since there are no bytes to run. The checks
            // below aren't fatal, so one run lists all the seeds that stop short.
            ASSERT_TRUE(bytes) << seed << ": " << bytes.error().display();
            fuzz::DoRun run = target.run(*bytes);
            const std::string shown = std::string(target.name) + "/" + seed.filename().string();
            // The note tells where the run ended, which shows what a stale seed has to be changed
            // to.
            EXPECT_EQ(run.reached, fuzz::Reached::Rebuild) << shown << " stops short: " << run.note;
            EXPECT_FALSE(run.mismatch) << shown << ": " << run.mismatch.value_or("");
        }
    }
}

// A package of a stored part, a deflated part and one more; the plan
// replaces the first and removes the last.
struct SmallPackage {
    pkg::Package package;
    pkg::PartChanges changes;
};

// level matters for deflated entries: the same bytes at another level give another compressed
// stream, which one of the cases below relies on.
pkg::NewEntry entry(std::string name, std::uint16_t method, int level = 6) {
    pkg::NewEntry e;
    e.name = std::move(name);
    e.method = method;
    e.level = level;
    return e;
}

std::string zip_of(const std::vector<std::pair<pkg::NewEntry, std::string>>& entries) {
    pkg::ZipWriter writer;
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and can't be used
    // in a function that returns one.
    for (const auto& [e, bytes] : entries) EXPECT_TRUE(writer.add(e, bytes));
    lib::Result<std::string> out = writer.finish();
    EXPECT_TRUE(out);
    return out ? *out : std::string();
}

// The long run of one letter compresses well, so level 6 and level 0, which doesn't compress, are
// sure to give different streams.
const std::string KEPT = std::string(200, 'k') + "<kept/>";

SmallPackage small_package() {
    std::string zip = zip_of({{entry("a.xml", pkg::ZIP_STORED), "<a/>"},
                              {entry("b.xml", pkg::ZIP_DEFLATED), KEPT},
                              {entry("c.xml", pkg::ZIP_DEFLATED), "<c/>"}});
    lib::Result<pkg::Package> p = pkg::open_package(std::move(zip));
    EXPECT_TRUE(p);
    // If opening failed, the test is already marked as failed, and an empty package is used
    // instead of reading a value that isn't there.
    SmallPackage s{p ? std::move(*p) : pkg::Package{}, {}};
    // b.xml is in neither list, so it is the entry that has to be copied untouched.
    s.changes.replaced["a.xml"] = "<a>new</a>";
    s.changes.removed.insert("c.xml");
    return s;
}

TEST(FuzzReadBack, RebuiltPackageIsComparedEntryByEntry) {
    SmallPackage s = small_package();
    lib::Result<std::string> rebuilt = pkg::rebuild_package(s.package, s.changes);
    ASSERT_TRUE(rebuilt) << rebuilt.error().display();
    // nullopt means that no difference was found. The cases below are worth something only if the
    // true rebuild passes first.
    EXPECT_EQ(fuzz::compare_rebuilt(s.package, s.changes, *rebuilt), std::nullopt);
    fuzz::DoRun run = fuzz::check_rebuilt(s.package, s.changes);
    EXPECT_EQ(run.reached, fuzz::Reached::Rebuild);
    EXPECT_FALSE(run.mismatch);

    // Archives that are not what the plan asks for, each with the fault the
    // comparison names.
    const pkg::NewEntry b_as_read = entry("b.xml", pkg::ZIP_DEFLATED);
    // Each archive departs from the plan in one way, and what it keeps is built as small_package
    // builds it. At level 0 b.xml unpacks to the same text, so that fault shows only in the
    // compressed bytes. Two entries are expected, the three of the package less the removed one.
    // An archive with too many is reported by its count, and one with too few by the first name it
    // lacks.
    const struct {
        const char* fault;
        std::vector<std::pair<pkg::NewEntry, std::string>> entries;
        std::string_view expected;
    } cases[] = {
        {"other planned bytes",
         {{entry("a.xml", pkg::ZIP_STORED), "<a>old</a>"}, {b_as_read, KEPT}},
         "replaced part a.xml reads back other bytes than planned"},
        {"untouched part compressed anew",
         {{entry("a.xml", pkg::ZIP_STORED), "<a>new</a>"}, {entry("b.xml", pkg::ZIP_DEFLATED, 0), KEPT}},
         "untouched entry b.xml is not copied byte for byte"},
        {"untouched part stored",
         {{entry("a.xml", pkg::ZIP_STORED), "<a>new</a>"}, {entry("b.xml", pkg::ZIP_STORED), KEPT}},
         "entry b.xml changed between stored and compressed"},
        {"removed part kept",
         {{entry("a.xml", pkg::ZIP_STORED), "<a>new</a>"}, {b_as_read, KEPT}, {entry("c.xml", pkg::ZIP_DEFLATED), "<c/>"}},
         "the rebuilt package has 3 entries, not 2"},
        {"untouched part lost",
         {{entry("a.xml", pkg::ZIP_STORED), "<a>new</a>"}},
         "the rebuilt package ends before b.xml"},
        {"entries reordered",
         {{b_as_read, KEPT}, {entry("a.xml", pkg::ZIP_STORED), "<a>new</a>"}},
         "entry 0 is b.xml, not a.xml"},
    };
    for (const auto& c : cases) {
        // The plan stays the same throughout; only the archive held against it changes.
        std::optional<std::string> what = fuzz::compare_rebuilt(s.package, s.changes, zip_of(c.entries));
        ASSERT_TRUE(what) << c.fault;
        EXPECT_EQ(*what, c.expected) << c.fault;
    }

    // Here the plan is wrong and the archive right. d.xml was never in the package, so a
    // comparison that walked only the package's entries would not notice that its bytes went
    // nowhere.
    pkg::PartChanges ghost = s.changes;
    ghost.replaced["d.xml"] = "<d/>";
    EXPECT_EQ(fuzz::compare_rebuilt(s.package, ghost, *rebuilt), "planned part d.xml is not in the package");
}

TEST(FuzzReadBack, FilledFormIsComparedFieldByField) {
    const std::string path = (fs::path(QUIREPAD_SOURCE_DIR) / "samples" / "form.pdf").string();
    lib::Result<std::string> form = pkg::read_input(path);
    ASSERT_TRUE(form) << form.error().display();
    // A text that doesn't parse marks the test as failed and yields no ops, so the caller can go
    // on without reading a missing result.
    auto ops_of = [](std::string_view text) {
        lib::Result<std::vector<script::Op>> ops = script::parse_ops(text);
        EXPECT_TRUE(ops) << text;
        return ops ? *ops : std::vector<script::Op>();
    };
    const std::vector<script::Op> ops = ops_of("set person.first 'Grace'; set subscribe off");
    // The ops change two fields, so that each can be left out or altered below while the other
    // still agrees.
    lib::Result<pdf::PdfEditResult> filled = pdf::plan(*form, ops);
    ASSERT_TRUE(filled) << filled.error().display();
    EXPECT_EQ(fuzz::compare_filled(*form, ops, filled->new_file), std::nullopt);

    // The same file held against plans it does not carry out.
    const struct {
        std::string_view ops;
        std::string_view expected;
    } cases[] = {
        {"set person.first 'Ada'; set subscribe off", "f1 reads back otherwise than planned"},
        {"set person.first 'Grace'", "f4, which no op names, reads otherwise"},
    };
    // The file holds Grace and the cleared box. The first plan wants Ada, so f1 is wrong. The
    // second doesn't mention subscribe, so the change to f4 counts as one nobody asked for: fields
    // without an op must read as they did in the original.
    for (const auto& c : cases) {
        std::optional<std::string> what = fuzz::compare_filled(*form, ops_of(c.ops), filled->new_file);
        ASSERT_TRUE(what) << c.ops;
        EXPECT_EQ(*what, c.expected) << c.ops;
    }
    // The unfilled form does begin with the original bytes, being those bytes, so it gets past
    // that check and is caught by its field values.
    EXPECT_EQ(fuzz::compare_filled(*form, ops, *form), "f1 reads back otherwise than planned");
    std::string cut = filled->new_file;
    // An edit must leave the original bytes as they are at the start of the new file. One changed
    // byte breaks that, and it is reported ahead of any field.
    cut[0] = 'X';
    EXPECT_EQ(fuzz::compare_filled(*form, ops, cut), "the new file does not begin with the original bytes");
}

}  // namespace
