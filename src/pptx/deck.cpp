// Deck opening: the content-type check, the slides in sldIdLst order with
// their notes pages, and the parsed deck over them.

#include <unordered_map>

#include <fmt/format.h>

#include "lib/ref_parts.hpp"
#include "lib/text_fns.hpp"
#include "pkg/rels.hpp"
#include "pptx/pptx.hpp"

namespace pptx {

namespace {

// Turns a presentation package into parsed slides in two passes. open_deck reads the main part,
// follows each listed slide's relationship id to a part name and copies the slide and notes bytes
// into an entry; load_slides then parses those bytes. Both passes keep one element per listed
// slide, even for slides left unread, so an index is a position in the whole deck. The deck points
// at the entries vector instead of copying it, so the entries must outlive the deck and stay in
// place.
bool equal_ascii_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Refuses a main part whose content type is not a plain presentation's.
// Packages without content types, or without an override for the main
// part, are taken as presentations.
lib::Status check_content_type(const pkg::Package& package, std::string_view main_part) {
    if (!pkg::find_part(package, "[Content_Types].xml")) return {};
    std::string bytes = QP_TRY(pkg::read_part(package, "[Content_Types].xml"));
    xml::XmlTree tree = QP_TRY(xml::parse(bytes));
    for (NodeIndex child : tree.children(tree.root)) {
        if (xml::local_name(tree, child) != "Override") continue;
        std::optional<std::string_view> name = xml::attr_by_local_name(tree, child, "PartName");
        if (!name) continue;
        // Part names in the content types begin with a slash and main_part is compared without
        // one: "/ppt/presentation.xml" matches "ppt/presentation.xml".
        std::string_view n = *name;
        while (n.starts_with('/')) n.remove_prefix(1);
        if (!equal_ascii_folded(n, main_part)) continue;
        // A missing ContentType reads as empty text, which fails the suffix test and ends in the
        // last wording, "not a plain presentation".
        std::string_view type = xml::attr_by_local_name(tree, child, "ContentType").value_or("");
        if (type.ends_with("presentationml.presentation.main+xml")) return {};
        // macroEnabled is tested before template and slideshow, so a type that holds two of these
        // words, as a macro-enabled template's does, is called macro-enabled.
        std::string_view kind = type.find("macroEnabled") != std::string_view::npos
                                    ? "a macro-enabled presentation"
                                : type.find("template") != std::string_view::npos ? "a template"
                                : type.find("slideshow") != std::string_view::npos
                                    ? "a slide show"
                                    : "not a plain presentation";
        return lib::fail("this is {} ({}); quirepad edits plain .pptx presentations only", kind,
                         lib::escape_controls(type));
    }
    return {};
}

// The relationship id of a sldId: the first attribute named "<prefix>:id".
std::optional<std::string_view> slide_rel_id(const xml::XmlTree& tree, NodeIndex sld_id) {
    // A sldId also has a plain id attribute, such as id="256", which is no relationship id; asking
    // for the colon passes over it.
    for (xml::Attr a : tree.attrs(sld_id))
        if (a.name.size() >= 3 && a.name.ends_with(":id")) return a.value;
    return std::nullopt;
}

}  // namespace

// Gives the entries in list order. A deck without a sldIdLst gives an empty vector, not an error,
// while an entry whose id leads to no slide fails the call even if that slide is outside `only`.
lib::Result<std::vector<PptxSlideEntry>> open_deck(const pkg::Package& package,
                                                   const SlideSelection& only) {
    const std::string main_part = QP_TRY(pkg::office_document_part(package));
    // Runs before the main part is parsed: a template or macro-enabled file has a presentation
    // root too and would pass the root check below.
    QP_CHECK(check_content_type(package, main_part));

    const std::string main_bytes = QP_TRY(pkg::read_part(package, main_part));
    xml::XmlTree tree = QP_TRY(xml::parse(main_bytes));
    if (xml::local_name(tree, tree.root) != "presentation")
        return lib::fail("main part is not a presentation (<{}>)",
                         lib::escape_controls(tree.name(tree.root)));
    const std::vector<pkg::Relationship> rels = QP_TRY(pkg::relationships(package, main_part));

    // The first slide relationship of each id, looked up once per sldId.
    std::unordered_map<std::string_view, const pkg::Relationship*> slide_rels_by_id;
    // The keys and pointers refer into rels, which is const and outlives the map.
    for (const pkg::Relationship& r : rels)
        if (!r.external && r.rel_type.ends_with("/slide")) slide_rels_by_id.try_emplace(r.id, &r);

    std::vector<PptxSlideEntry> entries;
    std::optional<NodeIndex> list = xml::child_by_local_name(tree, tree.root, "sldIdLst");
    if (!list) return entries;
    for (NodeIndex sld : xml::children_by_local_name(tree, *list, "sldId")) {
        std::optional<std::string_view> id = slide_rel_id(tree, sld);
        if (!id) return lib::fail("a slide entry has no r:id");
        std::optional<std::string> target;
        if (auto it = slide_rels_by_id.find(*id); it != slide_rels_by_id.end()) target = it->second->target;
        std::string slide_part = QP_TRY(lib::slide_rel_error(std::move(target),
                                                             lib::escape_controls(*id)));
        // The target is matched to its entry ignoring case; keep the entry's
        // own name, which is what an edit must write.
        if (std::optional<std::string> real = pkg::find_part_name(package, slide_part))
            slide_part = std::move(*real);

        PptxSlideEntry entry;
        // entries.size() is the zero-based position of the slide at hand, which is why skipped
        // slides are pushed too. With only index 2 selected, entries 0 and 1 get a part name and
        // read = false, and entry 2 gets its bytes.
        if (!only.has(entries.size())) {
            entry.read = false;
            entry.slide_part = std::move(slide_part);
            entries.push_back(std::move(entry));
            continue;
        }
        const std::vector<pkg::Relationship> slide_rels =
            QP_TRY(pkg::relationships(package, slide_part));
        if (std::optional<std::string> notes = pkg::rel_target_by_type(slide_rels, "/notesSlide")) {
            // A notes relationship whose target is not in the package counts as having no notes
            // page. The notes name and bytes are set together, which the planner relies on.
            if (std::optional<std::string> real = pkg::find_part_name(package, *notes)) {
                entry.notes_bytes = QP_TRY(pkg::read_part(package, *real));
                entry.notes_part = std::move(*real);
            }
        }
        entry.slide_bytes = QP_TRY(pkg::read_part(package, slide_part));
        entry.slide_part = std::move(slide_part);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The first part that fails to parse ends the load, and its error names the slide counted from 1,
// so entry 0 is reported as slide 1.
lib::Result<PptxDeck> load_slides(const std::vector<PptxSlideEntry>& entries) {
    PptxDeck deck;
    deck.entries = &entries;
    deck.slides.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PptxSlideEntry& e = entries[i];
        PptxSlide slide;
        if (!e.read) {
            slide.loaded = false;
            deck.slides.push_back(std::move(slide));
            continue;
        }
        slide.slide = QP_TRY(lib::with_context(
            parse_part(e.slide_bytes),
            fmt::format("slide {} ({})", i + 1, lib::escape_controls(e.slide_part))));
        if (e.notes_bytes)
            slide.notes = QP_TRY(lib::with_context(parse_part(*e.notes_bytes),
                                                   fmt::format("notes of slide {}", i + 1)));
        const xml::XmlTree& t = slide.slide.tree;
        // A missing show attribute means the slide is shown, as does a value other than "false"
        // and "0". The tree is read through a reference into `slide`, so this comes before the
        // move.
        std::optional<std::string_view> show = xml::attr_by_local_name(t, t.root, "show");
        slide.hidden = show && (*show == "false" || *show == "0");
        deck.slides.push_back(std::move(slide));
    }
    return deck;
}

}  // namespace pptx
