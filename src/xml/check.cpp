// The well-formedness check of edited parts: the reader and limits of
// xml::parse, without building a tree.

#include <new>

#include "xml/reader.hpp"
#include "xml/xml.hpp"

namespace xml {

namespace {

lib::Status check_unguarded(std::string_view bytes) {
    std::size_t mark = 0;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) mark = 3;
    detail::Reader rd(bytes.substr(mark));
    std::size_t depth = 0;
    bool seen = false;
    std::string_view name, value;
    for (;;) {
        detail::Event ev = rd.next();
        std::size_t p = ev.pos + mark;
        switch (ev.kind) {
        case detail::EventKind::start:
        case detail::EventKind::empty: {
            bool start = ev.kind == detail::EventKind::start;
            if (start && depth >= MAX_DEPTH)
                return lib::fail("XML nested too deep (more than {} levels) near byte {}", MAX_DEPTH, p);
            detail::AttrIter it(ev.tag, ev.name_len);
            for (;;) {
                auto step = it.next(name, value);
                if (step == detail::AttrIter::Step::done) break;
                if (step == detail::AttrIter::Step::error) return lib::fail(it.error());
            }
            seen = true;
            if (start) ++depth;
            break;
        }
        case detail::EventKind::end:
            if (depth == 0) return lib::fail("unbalanced XML");
            --depth;
            break;
        case detail::EventKind::eof:
            if (depth != 0) return lib::fail("XML ended inside an unclosed element");
            if (!seen) return lib::fail("XML part has no root element");
            return {};
        case detail::EventKind::error:
            return lib::Failure{reader_error(p, rd.error())};
        default:
            break;
        }
    }
}

}  // namespace

lib::Status detail::check_by_reader(std::string_view bytes) {
    try {
        return check_unguarded(bytes);
    } catch (const std::bad_alloc&) {
        return lib::fail("out of memory while checking an XML part of {} bytes", bytes.size());
    }
}

lib::Status check_well_formed(std::string_view bytes) {
    try {
        if (detail::well_formed_fast(bytes)) return {};
        return check_unguarded(bytes);
    } catch (const std::bad_alloc&) {
        return lib::fail("out of memory while checking an XML part of {} bytes", bytes.size());
    }
}

}  // namespace xml
