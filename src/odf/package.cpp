// Opening an OpenDocument package: the mimetype, manifest and encryption
// checks, the namespace prefixes of a part, and the name lookups built on them.

#include <array>

#include "lib/text_fns.hpp"
#include "lib/unicode.hpp"
#include "lib/utf8.hpp"
#include "odf/odf.hpp"

namespace odf {

namespace {

constexpr std::string_view ODF_NS = "urn:oasis:names:tc:opendocument:xmlns:";
constexpr std::string_view CALCEXT_NS =
    "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";

// The mimetype as the refusal shows it: in quotes, its controls escaped, and
// cut like other quoted texts, as the entry may be of any length.
std::string shown_mimetype(std::string_view found) {
    constexpr std::size_t MAX_SHOWN = 100;
    std::size_t total = 0, cut = found.size();
    for (std::size_t i = 0; i < found.size(); ++total) {
        if (total == MAX_SHOWN) cut = i;
        lib::next_code_point(found, i);
    }
    if (total <= MAX_SHOWN) return "'" + lib::escape_controls(found) + "'";
    return fmt::format("'{}\xE2\x80\xA6' ({} chars)", lib::escape_controls(found.substr(0, cut)), total);
}

}  // namespace

lib::Result<OdfPart> open_package(const pkg::Package& package, std::string_view mimetype,
                                  std::string_view ext) {
    std::optional<std::size_t> mime_entry = pkg::find_part(package, "mimetype");
    if (!mime_entry) return lib::fail("not an OpenDocument file: this .{} has no mimetype entry", ext);
    std::string mime = QP_TRY(pkg::read_part(package, pkg::entry_name(package, *mime_entry)));
    std::string found(lib::trim_white_space(lib::to_utf8_lossy(mime)));
    if (found != mimetype)
        // The text found comes from the file and is shown on the caller's terminal.
        return lib::fail(
            "this .{} says it is {}, not '{}'; templates, master documents and other "
            "OpenDocument types are not supported",
            ext, shown_mimetype(found), mimetype);

    std::optional<std::string> manifest_name = pkg::find_part_name(package, "META-INF/manifest.xml");
    if (!manifest_name)
        return lib::fail("not an OpenDocument file: this .{} has no META-INF/manifest.xml", ext);
    std::string manifest = QP_TRY(pkg::read_part(package, *manifest_name));
    {
        xml::XmlTree tree = QP_TRY(xml::parse(manifest));
        for (NodeIndex i = 0; i < tree.size(); ++i)
            if (xml::local_name_of(tree.name(i)) == "encryption-data")
                return lib::fail(
                    "this .{} is password-protected (encrypted); save an unprotected copy first",
                    ext);
    }

    std::optional<std::string> content_name = pkg::find_part_name(package, "content.xml");
    if (!content_name)
        return lib::fail(lib::ErrorChain("package has no part content.xml")
                             .context(fmt::format("this .{} has no content.xml", ext)));
    lib::Result<std::string> content = pkg::read_part(package, *content_name);
    if (!content)
        return lib::fail(std::move(content).error().context(
            fmt::format("this .{} has no content.xml", ext)));
    return OdfPart{std::move(*content), std::move(*content_name)};
}

lib::Result<std::optional<OdfPart>> read_optional_part(const pkg::Package& package,
                                                       std::string_view name) {
    std::optional<std::string> real = pkg::find_part_name(package, name);
    if (!real) return std::optional<OdfPart>();
    std::string bytes = QP_TRY(pkg::read_part(package, *real));
    return std::optional<OdfPart>(OdfPart{std::move(bytes), std::move(*real)});
}

OdfPrefixes read_prefixes(const xml::XmlTree& tree) {
    OdfPrefixes p;
    if (tree.root == xml::NO_NODE) return p;
    struct Field {
        std::string* slot;
        std::string_view suffix;  // after the fixed OpenDocument text; empty: calcext
    };
    const std::array<Field, 10> fields{{
        {&p.text, "text:1.0"},
        {&p.table, "table:1.0"},
        {&p.office, "office:1.0"},
        {&p.style, "style:1.0"},
        {&p.draw, "drawing:1.0"},
        {&p.presentation, "presentation:1.0"},
        {&p.svg, "svg-compatible:1.0"},
        {&p.number, "datastyle:1.0"},
        {&p.fo, "xsl-fo-compatible:1.0"},
        {&p.calcext, ""},
    }};
    std::array<bool, 10> found{};
    for (xml::Attr a : tree.attrs(tree.root)) {
        if (!a.name.starts_with("xmlns:")) continue;
        std::string_view declared = a.name.substr(6);
        for (std::size_t k = 0; k < fields.size(); ++k) {
            if (found[k]) continue;
            bool match = fields[k].suffix.empty()
                             ? a.value == CALCEXT_NS
                             : a.value.size() == ODF_NS.size() + fields[k].suffix.size() &&
                                   a.value.starts_with(ODF_NS) &&
                                   a.value.ends_with(fields[k].suffix);
            if (!match) continue;
            *fields[k].slot = std::string(declared) + ":";
            found[k] = true;
        }
    }
    return p;
}

bool is_element(const xml::XmlTree& tree, NodeIndex node, std::string_view prefix,
                std::string_view local) {
    std::string_view name = tree.name(node);
    return name.size() == prefix.size() + local.size() && name.starts_with(prefix) &&
           name.ends_with(local);
}

std::optional<NodeIndex> child(const xml::XmlTree& tree, NodeIndex node, std::string_view prefix,
                               std::string_view local) {
    for (NodeIndex c : tree.children(node))
        if (is_element(tree, c, prefix, local)) return c;
    return std::nullopt;
}

std::optional<std::string> attr(const xml::XmlTree& tree, NodeIndex node,
                                const OdfPrefixes& prefixes, std::string_view local) {
    std::optional<std::string_view> v = xml::attr_by_prefixed_name(tree, node, prefixes.style, local);
    if (!v) return std::nullopt;
    return std::string(*v);
}

lib::Status check_space_expansion(const xml::XmlTree& tree, const OdfPrefixes& prefixes,
                                  std::string_view part_name) {
    const std::uint64_t bound = tree.src.size() + SPACE_ALLOWANCE;
    std::uint64_t total = 0;
    for (NodeIndex i = 0; i < tree.size(); ++i) {
        if (!is_element(tree, i, prefixes.text, "s")) continue;
        std::uint64_t n = space_count(tree, prefixes, i);
        total += n > MAX_SPACES ? 1 : n;
        if (total > bound)
            return lib::fail(
                "{}: its text:s elements stand for more than {} spaces, too many for a part of "
                "{} bytes; quirepad won't expand them",
                lib::escape_controls(part_name), bound, tree.src.size());
    }
    return {};
}

}  // namespace odf
