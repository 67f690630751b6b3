// The style registry of an OpenDocument document: the common and automatic
// styles and the number styles of styles.xml and then content.xml, looked up
// by family and name.

#include <charconv>

#include "lib/unicode.hpp"
#include "odf/odf.hpp"

namespace odf {

// Fills a registry from up to two XML trees and answers lookups on it. Reading runs from
// load_styles through read_styles to read_container, which sends number formats to a map keyed by
// name alone and other styles to a list indexed by family and name. A later definition replaces an
// earlier one under the same key, so the order of reading decides which wins. Lookups go through
// style_chain, which follows parent names from the nearest style outward. The pointers it and get
// return lead into the registry's own list, so don't hold them across a further read.
std::optional<std::uint64_t> read_unsigned(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return n;
}

namespace {

// Treats an empty attribute as absent, so that data_style goes on to the parent instead of looking
// up an empty name.
std::optional<std::string> non_empty(std::optional<std::string> v) {
    if (v && v->empty()) return std::nullopt;
    return v;
}

void read_number_style(StyleRegistry& reg, const xml::XmlTree& t, const OdfPrefixes& p,
                       NodeIndex el, std::string_view local, const std::string& name) {
    OdfDataStyle ds;
    if (local == "date-style") {
        // An hours child alone decides this: a date format with minutes but no hours still counts
        // as a plain date.
        ds.cls = child(t, el, p.number, "hours") ? OdfDataStyleClass::date_time
                                                  : OdfDataStyleClass::date;
    } else if (local == "number-style") {
        ds.cls = OdfDataStyleClass::number;
    } else if (local == "percentage-style") {
        ds.cls = OdfDataStyleClass::percentage;
    } else if (local == "currency-style") {
        ds.cls = OdfDataStyleClass::currency;
    } else if (local == "time-style") {
        ds.cls = OdfDataStyleClass::time;
    } else if (local == "text-style") {
        ds.cls = OdfDataStyleClass::text;
    } else if (local == "boolean-style") {
        ds.cls = OdfDataStyleClass::boolean;
    } else {
        // Any other element of the number namespace leaves the registry untouched.
        return;
    }
    // The decimals stay unset when the child or attribute is missing or is not a plain unsigned
    // number, such as "-1".
    if (std::optional<NodeIndex> num = child(t, el, p.number, "number"))
        if (std::optional<std::string_view> d =
                xml::attr_by_prefixed_name(t, *num, p.number, "decimal-places"))
            ds.decimals = read_unsigned(*d);
    // Maps keep document order because data_style takes the first one that applies. A map lacking
    // its condition or its target is dropped.
    for (NodeIndex c : t.children(el)) {
        if (!is_element(t, c, p.style, "map")) continue;
        std::optional<std::string_view> cond = xml::attr_by_prefixed_name(t, c, p.style, "condition");
        std::optional<std::string_view> apply = xml::attr_by_prefixed_name(t, c, p.style, "apply-style-name");
        if (cond && apply) ds.maps.push_back(OdfStyleMap{std::string(*cond), std::string(*apply)});
    }
    // Number styles of all kinds share one set of names, so a later date style replaces an earlier
    // currency style of the same name, maps included.
    reg.data_styles.insert_or_assign(name, std::move(ds));
}

OdfStyle read_style(const xml::XmlTree& t, const OdfPrefixes& p, NodeIndex el, std::string name,
                    std::uint8_t automatic) {
    OdfStyle s;
    s.name = std::move(name);
    s.family = attr(t, el, p, "family").value_or("");
    s.parent = attr(t, el, p, "parent-style-name");
    s.display_name = attr(t, el, p, "display-name");
    s.default_outline_level = non_empty(attr(t, el, p, "default-outline-level"));
    s.data_style_name = non_empty(attr(t, el, p, "data-style-name"));
    std::optional<std::string> master = attr(t, el, p, "master-page-name");
    s.has_master_page = master && !master->empty();
    s.automatic = automatic;
    for (NodeIndex c : t.children(el)) {
        std::optional<std::string_view> in_style = local_in(t, c, p.style);
        if (!in_style) continue;
        std::string_view local = *in_style;
        if (local == "text-properties") {
            // The prefix is dropped, so fo:color is stored as "color". If two attributes share a
            // local name, property() returns the first.
            for (xml::Attr a : t.attrs(c))
                s.properties.emplace_back(std::string(xml::local_name_of(a.name)),
                                          std::string(a.value));
        } else if (local == "paragraph-properties") {
            for (std::string_view which : {"break-before", "break-after"}) {
                std::optional<std::string_view> v = xml::attr_by_prefixed_name(t, c, p.fo, which);
                // Either attribute is enough to set the flag, and nothing here clears it again.
                if (v && *v != "auto") s.breaks_page = 1;
            }
        } else if (local == "table-properties") {
            std::optional<std::string_view> v = xml::attr_by_prefixed_name(t, c, p.table, "display");
            s.table_hidden = v && *v == "false";
        } else if (local == "drawing-page-properties") {
            std::optional<std::string_view> v =
                xml::attr_by_prefixed_name(t, c, p.presentation, "visibility");
            s.visibility = v ? std::optional<std::string>(*v) : std::nullopt;
        }
    }
    return s;
}

void read_container(StyleRegistry& reg, const xml::XmlTree& t, const OdfPrefixes& p,
                    NodeIndex container, std::uint8_t automatic) {
    for (NodeIndex el : t.children(container)) {
        std::optional<std::string_view> name = xml::attr_by_prefixed_name(t, el, p.style, "name");
        // An element without a style:name could not be looked up, so it is passed over.
        if (!name) continue;
        if (std::optional<std::string_view> number = local_in(t, el, p.number)) {
            read_number_style(reg, t, p, el, *number, std::string(*name));
            continue;
        }
        if (!is_element(t, el, p.style, "style")) continue;
        OdfStyle s = read_style(t, p, el, std::string(*name), automatic);
        // The key must be built before the style is moved from below.
        std::string key = StyleRegistry::key(s.family, s.name);
        auto it = reg.index.find(key);
        if (it != reg.index.end()) {
            // Replacing in place keeps the slot number, so the index entry stays right.
            reg.styles[it->second] = std::move(s);
        } else {
            // The size before the push is the slot the new style will take, so these two lines
            // must keep their order.
            reg.index.emplace(std::move(key), reg.styles.size());
            reg.styles.push_back(std::move(s));
        }
    }
}

}  // namespace

// Looks at this style alone, not its parents. The view returned points into the style's own string
// and lives no longer than that.
std::optional<std::string_view> OdfStyle::property(std::string_view local) const {
    for (const auto& [k, v] : properties)
        if (k == local) return std::string_view(v);
    return std::nullopt;
}

std::string StyleRegistry::key(std::string_view family, std::string_view name) {
    // A NUL cannot occur in an XML attribute value, so it separates the two.
    std::string k;
    k.reserve(family.size() + 1 + name.size());
    k += family;
    // Without a separator, "ab" with "c" and "a" with "bc" would give the same key.
    k += '\0';
    k += name;
    return k;
}

const OdfStyle* StyleRegistry::get(std::string_view family, std::string_view name) const {
    auto it = index.find(key(family, name));
    return it == index.end() ? nullptr : &styles[it->second];
}

// The nearest style in the chain that names a data style decides. If that name is not registered
// the result is empty, and no parent is tried.
std::optional<OdfDataStyle> StyleRegistry::data_style(std::string_view family, std::string_view name,
                                                      std::optional<double> value) const {
    for (const OdfStyle* s : style_chain(*this, family, name)) {
        if (!s->data_style_name) continue;
        auto it = data_styles.find(*s->data_style_name);
        if (it == data_styles.end()) return std::nullopt;
        // One level: the styles a map applies are shown as they are.
        if (value)
            for (const OdfStyleMap& map : it->second.maps) {
                // With a map of "value()<0" to N1, a value of -5 gives N1 and a value of 5 moves
                // on to the next map. A map whose target is unknown is passed over too.
                if (!condition_holds(map.condition, *value)) continue;
                auto applied = data_styles.find(map.apply_style);
                if (applied != data_styles.end()) return applied->second;
            }
        return it->second;
    }
    return std::nullopt;
}

// Anything that is not value(), an operator and one whole number counts as not holding, so
// data_style falls back to the base format.
bool condition_holds(std::string_view c, double value) {
    c = lib::trim_white_space(c);
    constexpr std::string_view CALL = "value()";
    if (!c.starts_with(CALL)) return false;
    c = lib::trim_white_space(c.substr(CALL.size()));
    std::string_view op;
    // The two-character operators come first: "value()<=5" would otherwise match "<" and leave
    // "=5", which is no number.
    for (std::string_view candidate : {"<=", ">=", "!=", "<", ">", "="})
        if (c.starts_with(candidate)) {
            op = candidate;
            break;
        }
    if (op.empty()) return false;
    std::string_view number = lib::trim_white_space(c.substr(op.size()));
    // std::from_chars does not accept a leading plus sign.
    if (number.starts_with('+')) number.remove_prefix(1);
    double bound = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), bound);
    if (number.empty() || ec != std::errc() || end != number.data() + number.size()) return false;
    if (op == "<=") return value <= bound;
    if (op == ">=") return value >= bound;
    if (op == "!=") return value != bound;
    if (op == "<") return value < bound;
    if (op == ">") return value > bound;
    return value == bound;
}

lib::Result<StyleRegistry> load_styles(const xml::XmlTree& content, const OdfPrefixes& prefixes,
                                       std::optional<std::string_view> styles_xml) {
    StyleRegistry reg;
    // Read before the content, so that the content's definitions win on a shared key.
    if (styles_xml) {
        xml::XmlTree tree = QP_TRY(xml::parse(*styles_xml));
        // Prefixes belong to one tree; the parameter of the same name describes the content tree
        // only.
        OdfPrefixes prefixes = resolve_prefixes(tree);
        read_styles(reg, tree, prefixes);
    }
    // The tree above is gone by now, which is fine because the registry keeps strings of its own.
    read_styles(reg, content, prefixes);
    return reg;
}

void read_styles(StyleRegistry& reg, const xml::XmlTree& t, const OdfPrefixes& p) {
    if (t.root == xml::NO_NODE) return;
    if (std::optional<NodeIndex> c = child(t, t.root, p.office, "styles"))
        read_container(reg, t, p, *c, 0);
    // Automatic styles come second and so replace a common style of the same family and name.
    if (std::optional<NodeIndex> c = child(t, t.root, p.office, "automatic-styles"))
        read_container(reg, t, p, *c, 1);
}

std::vector<const OdfStyle*> style_chain(const StyleRegistry& reg, std::string_view family,
                                         std::string_view name) {
    std::vector<const OdfStyle*> chain;
    std::string current(name);
    // The limit ends a loop of parents: two styles naming each other give 16 alternating entries.
    // An unknown first name gives an empty chain.
    while (chain.size() < 16) {
        const OdfStyle* s = reg.get(family, current);
        if (!s) break;
        chain.push_back(s);
        if (!s->parent) break;
        current = *s->parent;
    }
    return chain;
}

std::string decode_style_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        // Only this escape is decoded: "Heading_20_1" becomes "Heading 1", while "_2e_" stays as
        // written. Near the end substr just returns fewer characters, which cannot match.
        if (name.substr(i, 4) == "_20_") {
            out += ' ';
            i += 4;
        } else {
            out += name[i++];
        }
    }
    return out;
}

}  // namespace odf
