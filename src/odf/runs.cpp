// The runs of an OpenDocument paragraph under its white-space rule: a stretch
// of white space is one blank, none at the start of the paragraph and none
// right after a blank, across spans, links and every other element a reader
// looks through (metadata wrappers, ruby bases, foreign elements) alike.

#include <algorithm>
#include <charconv>

#include "lib/unicode.hpp"
#include "lib/utf8.hpp"
#include "odf/odf.hpp"

namespace odf {

namespace {

constexpr std::string_view KEPT_TEXT_NAMES[] = {
    "note",
    "bookmark",
    "bookmark-start",
    "bookmark-end",
    "reference-mark",
    "reference-mark-start",
    "reference-mark-end",
    "toc-mark",
    "toc-mark-start",
    "toc-mark-end",
    "user-index-mark",
    "user-index-mark-start",
    "user-index-mark-end",
    "alphabetical-index-mark",
    "alphabetical-index-mark-start",
    "alphabetical-index-mark-end",
    "soft-page-break",
    "lineage-mark",
};

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Builder {
    const xml::XmlTree& tree;
    const OdfPrefixes& prefixes;
    OdfRunList& list;
    bool after_space = false;
    bool at_start = true;

    void clear_flags() {
        after_space = false;
        at_start = false;
    }
    void collect(NodeIndex node, NodeIndex owner);
    void push_text(std::size_t start, std::size_t end, NodeIndex owner);
    void push_marked_up_text(std::string_view raw, NodeIndex owner);
    void push_special_element(NodeIndex element, NodeIndex owner);
    void push_see_through(NodeIndex element, NodeIndex owner, bool ruby);
};

// The raw text unescaped; the raw text itself when unescaping fails.
std::string unescaped(std::string_view raw) {
    if (raw.find('&') == std::string_view::npos) return std::string(raw);
    std::string out;
    if (xml::unescape(raw, out)) return out;
    return std::string(raw);
}

void Builder::push_text(std::size_t start, std::size_t end, NodeIndex owner) {
    if (start >= end) return;
    std::string_view raw = tree.src.substr(start, end - start);
    if (!lib::is_valid_utf8(raw)) {
        OdfRun run;
        run.kind = OdfRunKind::text;
        run.clean = false;
        run.start = start;
        run.end = end;
        run.owner = owner;
        list.runs.push_back(std::move(run));
        return;
    }
    if (raw.find('<') != std::string_view::npos) {
        push_marked_up_text(raw, owner);
        return;
    }
    std::string source = unescaped(raw);
    OdfRun run;
    run.kind = OdfRunKind::text;
    run.start = start;
    run.end = end;
    run.owner = owner;
    run.text.reserve(source.size());
    bool clean = true;
    for (std::size_t i = 0; i < source.size();) {
        char c = source[i];
        if (!is_xml_space(c)) {
            run.text += c;
            clear_flags();
            ++i;
            continue;
        }
        if (after_space || at_start) {
            while (i < source.size() && is_xml_space(source[i])) ++i;
            clean = false;
            continue;
        }
        run.text += ' ';
        if (c != ' ') clean = false;
        after_space = true;
        ++i;
    }
    run.clean = clean;
    list.runs.push_back(std::move(run));
}

void Builder::push_marked_up_text(std::string_view raw, NodeIndex owner) {
    std::string collected;
    std::size_t i = 0;
    while (i < raw.size()) {
        std::size_t lt = raw.find('<', i);
        if (lt == std::string_view::npos) {
            collected += unescaped(raw.substr(i));
            break;
        }
        collected += unescaped(raw.substr(i, lt - i));
        std::string_view rest = raw.substr(lt);
        auto skip_to = [&](std::string_view open, std::string_view close, bool keep) {
            std::size_t body = lt + open.size();
            std::size_t stop = raw.find(close, body);
            if (stop == std::string_view::npos) {
                if (keep) collected += raw.substr(body);
                i = raw.size();
            } else {
                if (keep) collected += raw.substr(body, stop - body);
                i = stop + close.size();
            }
        };
        if (rest.starts_with("<![CDATA[")) skip_to("<![CDATA[", "]]>", true);
        else if (rest.starts_with("<!--")) skip_to("<!--", "-->", false);
        else if (rest.starts_with("<?")) skip_to("<?", "?>", false);
        else {
            // Not markup the reader passes between elements; keep the byte.
            collected += '<';
            i = lt + 1;
        }
    }
    if (collected.empty()) return;
    OdfRun run;
    run.kind = OdfRunKind::special;
    run.text = std::move(collected);
    run.owner = owner;
    list.runs.push_back(std::move(run));
    clear_flags();
}

void Builder::push_special_element(NodeIndex element, NodeIndex owner) {
    OdfRunList inner;
    Builder fresh{tree, prefixes, inner};
    fresh.collect(element, element);
    OdfRun run;
    run.kind = OdfRunKind::special;
    run.element = element;
    run.text = join_runs(inner);
    run.owner = owner;
    list.runs.push_back(std::move(run));
    clear_flags();
}

// An element a reader shows the content of as part of the running text,
// with the white-space rule going on through it: text:meta, text:meta-field,
// a text:ruby (its base alone: the annotation above it is no part of the
// line) and any element it has no meaning for. Its text is one special run,
// so that no edit reaches into it; what it holds that must stay (a note, a
// comment anchor, a tracked change) counts as the paragraph's own. The run
// names no element: it is no field and shows no field's marker. One that
// shows nothing makes no run, like a bookmark, so text on both sides of it
// still reads as one stretch.
void Builder::push_see_through(NodeIndex element, NodeIndex owner, bool ruby) {
    OdfRunList inner;
    Builder through{tree, prefixes, inner, after_space, at_start};
    if (!ruby) {
        through.collect(element, element);
    } else {
        for (NodeIndex c : tree.children(element))
            if (is_element(tree, c, prefixes.text, "ruby-base")) through.collect(c, c);
    }
    after_space = through.after_space;
    at_start = through.at_start;
    list.tracked_changes = list.tracked_changes || inner.tracked_changes;
    std::string text = join_runs(inner);
    if (text.empty()) list.kept.push_back(element);
    list.kept.insert(list.kept.end(), inner.kept.begin(), inner.kept.end());
    if (text.empty()) return;
    OdfRun run;
    run.kind = OdfRunKind::special;
    run.text = std::move(text);
    run.owner = owner;
    list.runs.push_back(std::move(run));
}

void Builder::collect(NodeIndex node, NodeIndex owner) {
    const xml::Node& n = tree.node(node);
    if (n.self_closing) return;
    std::size_t pos = n.inner_start;
    const std::string_view tp = prefixes.text;
    for (NodeIndex c : tree.children(node)) {
        const xml::Node& cn = tree.node(c);
        push_text(pos, cn.start, owner);
        pos = cn.end;
        if (std::optional<std::string_view> in_text = local_in(tree, c, tp)) {
            std::string_view local = *in_text;
            if (local == "a" || local == "span") {
                list.spans.push_back(c);
                collect(c, c);
            } else if (local == "s") {
                std::uint64_t count = space_count(tree, prefixes, c);
                OdfRun run;
                run.owner = owner;
                if (count <= MAX_SPACES) {
                    run.kind = OdfRunKind::spaces;
                    run.node = c;
                    run.count = count;
                    run.text.assign(static_cast<std::size_t>(count), ' ');
                } else {
                    run.kind = OdfRunKind::special;
                    run.text = " ";
                }
                list.runs.push_back(std::move(run));
                clear_flags();
            } else if (local == "tab" || local == "line-break") {
                OdfRun run;
                run.kind = OdfRunKind::control;
                run.node = c;
                run.text = local == "tab" ? "\t" : "\n";
                run.owner = owner;
                list.runs.push_back(std::move(run));
                clear_flags();
            } else if (local == "change" || local == "change-start" || local == "change-end") {
                list.tracked_changes = true;
                list.kept.push_back(c);
            } else if (std::find(std::begin(KEPT_TEXT_NAMES), std::end(KEPT_TEXT_NAMES), local) !=
                       std::end(KEPT_TEXT_NAMES)) {
                list.kept.push_back(c);
            } else if (local == "meta" || local == "meta-field" || local == "ruby") {
                push_see_through(c, owner, local == "ruby");
            } else {
                push_special_element(c, owner);
            }
        } else if (is_element(tree, c, prefixes.office, "annotation") ||
                   is_element(tree, c, prefixes.office, "annotation-end") ||
                   local_in(tree, c, prefixes.draw)) {
            list.kept.push_back(c);
        } else if (local_in(tree, c, prefixes.presentation)) {
            // The header, footer and date-time fields of a slide.
            push_special_element(c, owner);
        } else {
            push_see_through(c, owner, false);
        }
    }
    push_text(pos, n.inner_end, owner);
}

// The new content of a text run. A run that ends in a blank of its source
// text leaves the rule suppressing the white space after it (the indentation
// or line end that follows, in the next run); write_text would end the new
// text with a text:s, which suppresses nothing, so that white space would
// show as one more blank. Its last blank is written as it stood, after
// markup that leaves nothing suppressed.
std::string rewritten_run_text(std::string_view text_prefix, std::string_view old_text,
                               std::string_view new_text) {
    if (!old_text.ends_with(' ') || !new_text.ends_with(' ') || new_text.size() < 2 ||
        new_text[new_text.size() - 2] == '\r')
        return write_text(text_prefix, new_text);
    std::string out = write_text(text_prefix, new_text.substr(0, new_text.size() - 1));
    out += ' ';
    return out;
}

// Whether a sub may match text of the run. Text whose white space the rule
// collapsed takes part as it reads: the run is written anew whole, as it is
// when clean. Bytes that are not UTF-8 read as nothing, and no match may run
// over them.
bool takes_part_in_matches(const xml::XmlTree& tree, const OdfRun& r) {
    if (r.kind == OdfRunKind::spaces) return true;
    if (r.kind != OdfRunKind::text) return false;
    return r.clean || !r.text.empty() || lib::is_valid_utf8(tree.src.substr(r.start, r.end - r.start));
}

}  // namespace

std::uint64_t count_matches(const xml::XmlTree& tree, const OdfRunList& runs, std::string_view old_text) {
    std::uint64_t n = 0;
    std::string stretch;
    for (std::size_t i = 0; i <= runs.runs.size(); ++i) {
        if (i < runs.runs.size() && takes_part_in_matches(tree, runs.runs[i])) {
            stretch += runs.runs[i].text;
            continue;
        }
        n += text::count_matches(stretch, old_text);
        stretch.clear();
    }
    return n;
}

std::uint64_t space_count(const xml::XmlTree& tree, const OdfPrefixes& prefixes, NodeIndex node) {
    std::optional<std::string_view> v = xml::attr_by_prefixed_name(tree, node, prefixes.text, "c");
    if (!v) return 1;
    std::string_view s = lib::trim_white_space(*v);
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return 1;
    std::uint64_t n = 0;
    for (char c : s)
        if (c < '0' || c > '9') return 1;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || ptr != s.data() + s.size()) return 1;
    return n;
}

OdfRunList paragraph_runs(const xml::XmlTree& tree, const OdfPrefixes& prefixes,
                          NodeIndex paragraph) {
    OdfRunList list;
    Builder b{tree, prefixes, list};
    b.collect(paragraph, paragraph);
    return list;
}

bool leads_with_visible_text(const xml::XmlTree& t, NodeIndex paragraph) {
    const xml::Node& n = t.node(paragraph);
    if (n.self_closing) return false;
    const std::size_t end = n.first_child == xml::NO_NODE ? n.inner_end : t.node(n.first_child).start;
    bool visible = false;
    for (std::size_t i = n.inner_start; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(t.src[i]);
        if (c >= 0x80 || c == '&' || c == '<') return false;
        if (c > ' ' && c < 0x7f) visible = true;
        else if (!is_xml_space(static_cast<char>(c))) return false;
    }
    return visible;
}

std::string join_runs(const OdfRunList& list) {
    std::size_t size = 0;
    for (const OdfRun& r : list.runs) size += r.text.size();
    std::string out;
    out.reserve(size);
    for (const OdfRun& r : list.runs) out += r.text;
    return out;
}

std::size_t model_run(const xml::XmlTree& tree, const OdfRunList& list) {
    for (std::size_t i = 0; i < list.runs.size(); ++i) {
        const OdfRun& r = list.runs[i];
        // Text that reads as nothing is white space the reader dropped, unless
        // its bytes are not UTF-8 (those read as empty too).
        bool dropped = r.kind == OdfRunKind::text && r.text.empty() && r.end > r.start &&
                       lib::is_valid_utf8(tree.src.substr(r.start, r.end - r.start));
        if (!dropped) return i;
    }
    return list.runs.size();
}

std::vector<std::pair<std::size_t, std::size_t>> change_regions(const xml::XmlTree& tree,
                                                                const OdfPrefixes& prefixes) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    // Open marks by id, with the offset each starts at.
    std::vector<std::pair<std::string_view, std::size_t>> open;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        NodeIndex n = static_cast<NodeIndex>(i);
        bool start = is_element(tree, n, prefixes.text, "change-start");
        if (!start && !is_element(tree, n, prefixes.text, "change-end")) continue;
        std::string_view id =
            xml::attr_by_prefixed_name(tree, n, prefixes.text, "change-id").value_or("");
        if (start) {
            open.emplace_back(id, tree.node(n).start);
            continue;
        }
        for (auto it = open.begin(); it != open.end(); ++it) {
            if (it->first != id) continue;
            out.emplace_back(it->second, tree.node(n).end);
            open.erase(it);
            break;
        }
    }
    for (const auto& [id, from] : open) out.emplace_back(from, tree.src.size());
    return out;
}

bool in_change_region(const std::vector<std::pair<std::size_t, std::size_t>>& regions,
                      const xml::Node& node) {
    for (const auto& [from, to] : regions)
        if (from < node.end && node.start < to) return true;
    return false;
}

bool has_non_inline(const xml::XmlTree& tree, const std::vector<NodeIndex>& nodes,
                    std::string_view text_prefix) {
    for (NodeIndex n : nodes) {
        std::optional<std::string_view> in_text = local_in(tree, n, text_prefix);
        if (!in_text) return true;
        std::string_view local = *in_text;
        if (local != "span" && local != "a" && local != "s" && local != "tab" &&
            local != "line-break")
            return true;
    }
    return false;
}

std::optional<NodeIndex> find_paragraph(const xml::XmlTree& tree, const OdfPrefixes& prefixes,
                                        const std::vector<NodeIndex>& nodes) {
    for (NodeIndex n : nodes)
        if (is_element(tree, n, prefixes.text, "h") || is_element(tree, n, prefixes.text, "p"))
            return n;
    return std::nullopt;
}

OdfRunsReplaced replace_in_runs(const xml::XmlTree& tree, const OdfPrefixes& prefixes,
                                const OdfRunList& runs, std::string_view old_text,
                                std::string_view new_text, text::Affix affix, std::size_t op,
                                const std::function<void(std::string&, const OdfRun&)>& shown) {
    OdfRunsReplaced out;
    auto matchable = [&](const OdfRun& r) { return takes_part_in_matches(tree, r); };
    std::size_t i = 0;
    while (i < runs.runs.size()) {
        if (!matchable(runs.runs[i])) {
            shown(out.text, runs.runs[i]);
            ++i;
            continue;
        }
        std::size_t j = i;
        std::vector<std::string_view> texts;
        while (j < runs.runs.size() && matchable(runs.runs[j])) texts.push_back(runs.runs[j++].text);
        text::RunsReplaced replaced = text::replace_in_runs(texts, old_text, new_text, affix);
        out.matches += replaced.count;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const OdfRun& r = runs.runs[i + k];
            if (replaced.runs[k] != texts[k]) {
                std::string markup = r.kind == OdfRunKind::text
                                         ? rewritten_run_text(prefixes.text, texts[k], replaced.runs[k])
                                         : write_text(prefixes.text, replaced.runs[k]);
                if (r.kind == OdfRunKind::text) out.edits.push_back({std::move(markup), r.start, r.end, op});
                else out.edits.push_back({std::move(markup), tree.node(r.node).start, tree.node(r.node).end, op});
            }
            out.text += replaced.runs[k];
        }
        i = j;
    }
    return out;
}

}  // namespace odf
