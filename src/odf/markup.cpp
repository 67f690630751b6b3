// The small writers the OpenDocument planners share: paragraph text as
// markup that reads back as the same text, start tags rewritten in place, and
// lengths read with their unit.

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "lib/unicode.hpp"
#include "odf/odf.hpp"

namespace odf {

namespace {

bool tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

void write_spaces(std::string& out, std::string_view prefix, std::size_t n) {
    if (n == 1) fmt::format_to(std::back_inserter(out), "<{}s/>", prefix);
    else fmt::format_to(std::back_inserter(out), "<{0}s {0}c=\"{1}\"/>", prefix, n);
}

}  // namespace

std::string write_text(std::string_view prefix, std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    std::string pending;
    auto flush = [&] {
        if (pending.empty()) return;
        out += xml::escape_text(pending).view();
        pending.clear();
    };
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        char c = text[i];
        if (c == '\t') {
            flush();
            fmt::format_to(std::back_inserter(out), "<{}tab/>", prefix);
            ++i;
        } else if (c == '\n') {
            flush();
            fmt::format_to(std::back_inserter(out), "<{}line-break/>", prefix);
            ++i;
        } else if (c == '\r') {
            ++i;
        } else if (c == ' ') {
            std::size_t j = i;
            while (j < n && text[j] == ' ') ++j;
            std::size_t count = j - i;
            bool inside = i > 0 && j < n && text[i - 1] != '\t' && text[i - 1] != '\n' &&
                          text[j] != '\t' && text[j] != '\n';
            if (inside) {
                pending += ' ';
                if (count > 1) {
                    flush();
                    write_spaces(out, prefix, count - 1);
                }
            } else {
                flush();
                write_spaces(out, prefix, count);
            }
            i = j;
        } else {
            pending += c;
            ++i;
        }
    }
    flush();
    return out;
}

std::string rewrite_start_tag(std::string_view tag, const std::vector<std::string>& drop,
                              const std::vector<std::pair<std::string, std::string>>& set) {
    struct Found {
        std::size_t span_start, span_end, value_start, value_end;
        std::string_view name;
    };
    const std::size_t n = tag.size();
    std::size_t i = tag.empty() ? 0 : 1;
    while (i < n && !tag_space(tag[i]) && tag[i] != '/' && tag[i] != '>') ++i;
    const std::size_t name_end = i;
    std::vector<Found> found;
    std::size_t prev = name_end;
    for (;;) {
        std::size_t j = prev;
        while (j < n && tag_space(tag[j])) ++j;
        if (j >= n || tag[j] == '/' || tag[j] == '>') break;
        std::size_t ns = j;
        while (j < n && !tag_space(tag[j]) && tag[j] != '=' && tag[j] != '/' && tag[j] != '>') ++j;
        std::string_view name = tag.substr(ns, j - ns);
        while (j < n && tag_space(tag[j])) ++j;
        if (j >= n || tag[j] != '=') break;
        ++j;
        while (j < n && tag_space(tag[j])) ++j;
        if (j >= n || (tag[j] != '"' && tag[j] != '\'')) break;
        std::size_t vs = j + 1;
        std::size_t ve = tag.find(tag[j], vs);
        if (ve == std::string_view::npos) break;
        found.push_back({prev, ve + 1, vs, ve, name});
        prev = ve + 1;
    }

    std::string_view ending = tag.ends_with("/>") ? tag.substr(n - 2) : tag.substr(n ? n - 1 : 0);
    std::size_t tail_end = std::max(prev, n - ending.size());

    std::vector<bool> used(set.size(), false);
    std::string out;
    out.reserve(n + 32);
    out += tag.substr(0, found.empty() ? prev : found.front().span_start);
    for (const Found& f : found) {
        if (std::find(drop.begin(), drop.end(), f.name) != drop.end()) continue;
        std::size_t k = 0;
        while (k < set.size() && set[k].first != f.name) ++k;
        if (k < set.size()) {
            out += tag.substr(f.span_start, f.value_start - f.span_start);
            out += xml::escape_attr(set[k].second).view();
            out += tag.substr(f.value_end, f.span_end - f.value_end);
            used[k] = true;
        } else {
            out += tag.substr(f.span_start, f.span_end - f.span_start);
        }
    }
    out += tag.substr(prev, tail_end - prev);
    for (std::size_t k = 0; k < set.size(); ++k)
        if (!used[k])
            fmt::format_to(std::back_inserter(out), " {}=\"{}\"", set[k].first,
                           xml::escape_attr(set[k].second).view());
    if (tail_end < n) out += tag.substr(tail_end);
    return out;
}

std::string rewrite_element(const xml::XmlTree& tree, NodeIndex node,
                            const std::vector<std::string>& drop,
                            const std::vector<std::pair<std::string, std::string>>& set) {
    std::string out = rewrite_start_tag(xml::start_tag_source(tree, node), drop, set);
    const xml::Node& n = tree.node(node);
    if (!n.self_closing) {
        std::string_view rest = tree.src.substr(n.inner_start, n.end - n.inner_start);
        if (lib::is_valid_utf8(rest)) out += rest;
    }
    return out;
}

std::optional<double> length_in_inches(std::string_view text) {
    std::string_view s = lib::trim_white_space(text);
    std::size_t letter = 0;
    while (letter < s.size() && !((s[letter] >= 'a' && s[letter] <= 'z') ||
                                  (s[letter] >= 'A' && s[letter] <= 'Z')))
        ++letter;
    if (letter == s.size()) return std::nullopt;
    std::string_view num = s.substr(0, letter);
    std::string_view unit = s.substr(letter);
    bool negative = false;
    if (!num.empty() && (num[0] == '+' || num[0] == '-')) {
        negative = num[0] == '-';
        num.remove_prefix(1);
    }
    std::size_t digits = 0, points = 0;
    for (char c : num) {
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.') ++points;
        else return std::nullopt;
    }
    if (digits == 0 || points > 1) return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), value,
                                     std::chars_format::fixed);
    if (ec != std::errc() || ptr != num.data() + num.size()) return std::nullopt;
    if (negative) value = -value;
    if (unit == "in") return value;
    if (unit == "cm") return value / 2.54;
    if (unit == "mm") return value / 25.4;
    if (unit == "pt") return value / 72.0;
    if (unit == "pc") return value / 6.0;
    return std::nullopt;
}

}  // namespace odf
