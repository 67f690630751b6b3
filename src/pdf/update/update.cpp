#include "pdf/update/update.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace pdf::update {

using lib::fail;
using lib::Result;

void add_edit(EditPlan& plan, std::uint32_t object, ByteEdit edit) {
    plan.edits[object].push_back(std::move(edit));
}

void set_key(EditPlan& plan, std::uint32_t object, const PdfDict& dict, std::string_view key,
             std::string_view value) {
    if (const DictEntry* e = lex::dict_get(dict, key)) {
        add_edit(plan, object, ByteEdit{std::string(value), e->value_start, e->value_end});
        return;
    }
    add_edit(plan, object, ByteEdit{fmt::format(" /{} {}", key, value), dict.close, dict.close});
}

bool remove_key(EditPlan& plan, std::uint32_t object, const PdfDict& dict, std::string_view key) {
    const DictEntry* e = lex::dict_get(dict, key);
    if (!e) return false;
    add_edit(plan, object, ByteEdit{std::string(), e->key_start, e->value_end});
    return true;
}

namespace {

struct Written {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    std::uint64_t offset = 0;
};

// Runs of consecutive numbers: (first, count).
std::vector<std::pair<std::uint32_t, std::size_t>> runs_of(const std::vector<Written>& records) {
    std::vector<std::pair<std::uint32_t, std::size_t>> runs;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0 && records[i].number == records[i - 1].number + 1)
            ++runs.back().second;
        else
            runs.emplace_back(records[i].number, 1);
    }
    return runs;
}

void append_trailer_keys(const PdfDict& trailer, std::string_view file, std::string& out) {
    for (std::string_view key : {"Info", "ID"})
        if (const DictEntry* e = lex::dict_get(trailer, key))
            out += fmt::format("/{} {}", key, file.substr(e->value_start, e->value_end - e->value_start));
}

}  // namespace

Result<std::string> write_update(EditPlan plan, PdfDocument& document) {
    // Only the update is built here; the old bytes stay where they are and
    // every offset below counts them in through `at`.
    const std::string_view old = document.bytes;
    std::string out;
    if (old.empty() || (old.back() != '\n' && old.back() != '\r')) out += '\n';
    auto at = [&] { return std::uint64_t(old.size()) + out.size(); };

    std::vector<Written> records;
    std::string text;
    for (auto& [number, edits] : plan.edits) {
        std::shared_ptr<const LoadedObject> obj = QP_TRY(file::get_object(document, number));
        if (obj->is_stream)
            return fail("internal error: object {} has a stream and can't be re-emitted", number);
        std::stable_sort(edits.begin(), edits.end(), [](const ByteEdit& a, const ByteEdit& b) {
            return a.start != b.start ? a.start < b.start : a.end < b.end;
        });
        std::string_view source = obj->source ? std::string_view(*obj->source) : document.bytes;
        text.clear();
        if (obj->source) text += fmt::format("{} 0 obj\n", number);
        std::size_t pos = obj->start;
        for (const ByteEdit& e : edits) {
            if (e.start < pos || e.end < e.start || e.end > obj->end)
                return fail("internal error: overlapping edits in object {}", number);
            text.append(source.substr(pos, e.start - pos));
            text += e.bytes;
            pos = e.end;
        }
        text.append(source.substr(pos, obj->end - pos));
        if (obj->source) text += "\nendobj";
        records.push_back({number, obj->source ? std::uint16_t(0) : obj->generation, at()});
        out += text;
        out += '\n';
    }
    for (const auto& [number, bytes] : plan.new_objects) {
        records.push_back({number, 0, at()});
        out += bytes;
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Written& a, const Written& b) { return a.number < b.number; });
    for (std::size_t i = 1; i < records.size(); ++i)
        if (records[i].number == records[i - 1].number)
            return fail("internal error: an object was written twice");

    const DictEntry* root = lex::dict_get(document.trailer, "Root");
    if (!root) return fail("internal error: no /Root");
    std::string_view root_text =
        document.bytes.substr(root->value_start, root->value_end - root->value_start);
    std::uint64_t highest = records.empty() ? 0 : std::uint64_t(records.back().number) + 1;

    if (!document.newest_is_stream) {
        std::uint64_t x = at();
        if (x > 9999999999ULL) return fail("PDF is too large for a classic cross-reference table");
        out += "xref\n";
        std::size_t k = 0;
        for (const auto& [first, count] : runs_of(records)) {
            out += fmt::format("{} {}\n", first, count);
            for (std::size_t i = 0; i < count; ++i, ++k)
                out += fmt::format("{:010} {:05} n \n", records[k].offset, records[k].generation);
        }
        std::uint64_t size = std::max<std::uint64_t>(document.size, highest);
        if (size > 4294967295ULL) size = 4294967295ULL;
        out += fmt::format("trailer\n<</Size {}/Root {}", size, root_text);
        append_trailer_keys(document.trailer, document.bytes, out);
        out += fmt::format("/Prev {}>>\nstartxref\n{}\n%%EOF\n", document.startxref, x);
        return out;
    }

    std::uint64_t x = at();
    std::uint64_t n = std::max<std::uint64_t>(document.size, highest);
    if ((!records.empty() && records.back().number == 4294967295U) || n >= 4294967295ULL)
        return fail("PDF has no object number left for a cross-reference stream");
    records.push_back({static_cast<std::uint32_t>(n), 0, x});
    std::uint64_t largest = 0;
    for (const Written& r : records) largest = std::max(largest, r.offset);
    int w = 1;
    while (w < 8 && (largest >> (8 * w)) != 0) ++w;
    std::string index;
    for (const auto& [first, count] : runs_of(records)) index += fmt::format("{} {} ", first, count);
    std::string data;
    data.reserve(records.size() * std::size_t(w + 3));
    for (const Written& r : records) {
        data += '\x01';
        for (int b = w - 1; b >= 0; --b) data += static_cast<char>((r.offset >> (8 * b)) & 0xFF);
        data += static_cast<char>(r.generation >> 8);
        data += static_cast<char>(r.generation & 0xFF);
    }
    out += fmt::format("{} 0 obj\n<</Type/XRef/Size {}/W[1 {} 2]/Index[{}]/Root {}", n, n + 1, w, index,
                       root_text);
    append_trailer_keys(document.trailer, document.bytes, out);
    out += fmt::format("/Prev {}/Length {}>>\nstream\n", document.startxref, data.size());
    out += data;
    out += fmt::format("\nendstream\nendobj\nstartxref\n{}\n%%EOF\n", x);
    return out;
}

Result<std::string> write_incremental_update(EditPlan plan, PdfDocument& document) {
    std::string update = QP_TRY(write_update(std::move(plan), document));
    std::string out;
    out.reserve(document.bytes.size() + update.size());
    out.append(document.bytes);
    out.append(update);
    return out;
}

}  // namespace pdf::update
