/*
 * Grows a tree with one node for each distinct beginning of the added texts and files ids where a
 * text ends.
 */
#include "compare/required_text_index.h"

namespace cirrodesk {

void RequiredTextIndex::add(QStringView text, int id)
{
    if (text.isEmpty())
        return;
    int node = 0;
    for (const QChar c : text) {
        const quint64 key = edgeKey(node, c);
        const auto next = _edges.constFind(key);
        if (next != _edges.cend()) {
            node = next.value();
            continue;
        }
        // A node's number is its place in _ids, so every new node needs its entry there.
        const int created = int(_ids.size());
        _ids.emplace_back();
        _edges.insert(key, created);
        node = created;
    }
    _ids[size_t(node)].append(id);
}

void RequiredTextIndex::clear()
{
    _edges.clear();
    // The root must remain, as node numbers are taken from the size of _ids.
    _ids.assign(1, QList<int>());
}

} // namespace cirrodesk
