// Opening an OpenDocument package: the mimetype, manifest and encryption
// checks, the namespace prefixes of a part, and the name lookups built on them.

#include <algorithm>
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

namespace {

struct PrefixField {
    std::string OdfPrefixes::*slot;
    std::string_view suffix;  // after the fixed OpenDocument text; empty: calcext
};

constexpr std::array<PrefixField, 10> PREFIX_FIELDS{{
    {&OdfPrefixes::text, "text:1.0"},
    {&OdfPrefixes::table, "table:1.0"},
    {&OdfPrefixes::office, "office:1.0"},
    {&OdfPrefixes::style, "style:1.0"},
    {&OdfPrefixes::draw, "drawing:1.0"},
    {&OdfPrefixes::presentation, "presentation:1.0"},
    {&OdfPrefixes::svg, "svg-compatible:1.0"},
    {&OdfPrefixes::number, "datastyle:1.0"},
    {&OdfPrefixes::fo, "xsl-fo-compatible:1.0"},
    {&OdfPrefixes::calcext, ""},
}};

bool is_field_namespace(const PrefixField& f, std::string_view value) {
    if (f.suffix.empty()) return value == CALCEXT_NS;
    return value.size() == ODF_NS.size() + f.suffix.size() && value.starts_with(ODF_NS) &&
           value.ends_with(f.suffix);
}

std::string field_namespace(const PrefixField& f) {
    return f.suffix.empty() ? std::string(CALCEXT_NS) : std::string(ODF_NS) + std::string(f.suffix);
}

bool is_declaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

}  // namespace

OdfPrefixes read_prefixes(const xml::XmlTree& tree) {
    OdfPrefixes p;
    if (tree.root == xml::NO_NODE) return p;
    for (const PrefixField& f : PREFIX_FIELDS) {
        // Every prefix the root binds to the namespace; of several, the one
        // the part's element names use most, so that a second binding made
        // for other purposes doesn't hide the body.
        std::vector<std::string> bound;
        for (xml::Attr a : tree.attrs(tree.root))
            if (a.name.starts_with("xmlns:") && is_field_namespace(f, a.value)) {
                std::string prefix = std::string(a.name.substr(6)) + ":";
                if (std::find(bound.begin(), bound.end(), prefix) == bound.end()) bound.push_back(std::move(prefix));
            }
        if (bound.empty()) continue;
        std::size_t best = 0;
        if (bound.size() > 1) {
            std::vector<std::size_t> uses(bound.size(), 0);
            for (NodeIndex i = 0; i < tree.size(); ++i) {
                std::string_view written = xml::name_prefix(tree.name(i));
                for (std::size_t k = 0; k < bound.size(); ++k)
                    if (written == bound[k]) ++uses[k];
            }
            for (std::size_t k = 1; k < bound.size(); ++k)
                if (uses[k] > uses[best]) best = k;
        }
        p.*f.slot = std::move(bound[best]);
    }
    return p;
}

OdfPrefixes resolve_prefixes(xml::XmlTree& tree) {
    OdfPrefixes p = read_prefixes(tree);
    tree.prefix_namespaces.clear();
    if (tree.root == xml::NO_NODE) return p;
    // Lookups stay byte comparisons unless the part names an OpenDocument
    // namespace in another way than by the prefix chosen above: the default
    // namespace, a declaration below the root, or a second prefix.
    bool other = false;
    for (NodeIndex i = 0; i < tree.size() && !other; ++i)
        for (xml::Attr a : tree.attrs(i)) {
            if (!is_declaration(a.name)) continue;
            for (const PrefixField& f : PREFIX_FIELDS) {
                if (!is_field_namespace(f, a.value)) continue;
                if (i != tree.root || a.name.size() <= 6 || std::string(a.name.substr(6)) + ":" != p.*f.slot)
                    other = true;
            }
        }
    if (!other) return p;
    for (const PrefixField& f : PREFIX_FIELDS)
        if (!(p.*f.slot).empty()) tree.prefix_namespaces.emplace_back(p.*f.slot, field_namespace(f));
    return p;
}

std::optional<xml::Edit> declaration_edit(const xml::XmlTree& tree, const OdfPrefixes& prefixes,
                                          std::span<const xml::Edit> edits) {
    if (tree.root == xml::NO_NODE) return std::nullopt;
    std::string decls;
    for (const PrefixField& f : PREFIX_FIELDS) {
        const std::string& prefix = prefixes.*f.slot;
        if (prefix.size() < 2) continue;
        std::string_view bare = std::string_view(prefix).substr(0, prefix.size() - 1);
        if (xml::namespace_at(tree, tree.root, bare)) continue;
        // Only a prefix the new markup writes, as an element's or an
        // attribute's.
        const std::string as_element = "<" + prefix, as_attribute = " " + prefix;
        bool written = false;
        for (const xml::Edit& e : edits)
            if (e.text.find(as_element) != std::string::npos || e.text.find(as_attribute) != std::string::npos) {
                written = true;
                break;
            }
        if (!written) continue;
        fmt::format_to(std::back_inserter(decls), " xmlns:{}=\"{}\"", bare, field_namespace(f));
    }
    if (decls.empty()) return std::nullopt;
    const std::size_t at = tree.node(tree.root).start + 1 + tree.name(tree.root).size();
    return xml::Edit{std::move(decls), at, at, 0};
}

bool is_element(const xml::XmlTree& tree, NodeIndex node, std::string_view prefix,
                std::string_view local) {
    // Every walk over a part asks this of each node: the name as written
    // answers at once for most parts.
    const std::string_view name = tree.name(node);
    if (name.size() == prefix.size() + local.size() && (local.empty() || name[prefix.size()] == local[0]) &&
        name.starts_with(prefix) && name.ends_with(local))
        return true;
    if (tree.prefix_namespaces.empty()) return false;
    return xml::names_match(tree, node, name, prefix, local, false);
}

std::optional<std::string_view> local_in(const xml::XmlTree& tree, NodeIndex node, std::string_view prefix) {
    std::string_view name = tree.name(node);
    if (name.starts_with(prefix)) return name.substr(prefix.size());
    std::string_view local = xml::local_name_of(name);
    if (xml::names_match(tree, node, name, prefix, local, false)) return local;
    return std::nullopt;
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

lib::Result<NodeIndex> content_body(const xml::XmlTree& tree, const OdfPrefixes& prefixes,
                                    std::string_view body_local, std::string_view missing,
                                    std::string_view part_name) {
    if (!is_element(tree, tree.root, prefixes.office, "document-content"))
        // The name comes from the file and ends up on the caller's terminal.
        return lib::fail("content.xml is not an OpenDocument content part (<{}>)",
                         lib::escape_controls(tree.name(tree.root)));
    std::optional<NodeIndex> office_body = child(tree, tree.root, prefixes.office, "body");
    if (!office_body) return lib::fail("document has no office:body");
    std::optional<NodeIndex> body = child(tree, *office_body, prefixes.office, body_local);
    if (!body) return lib::fail(std::string(missing));
    // Every body's texts are built from paragraph runs, which expand text:s.
    QP_CHECK(check_space_expansion(tree, prefixes, part_name));
    return *body;
}

}  // namespace odf
