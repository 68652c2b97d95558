#pragma once

// Finds which of many fixed texts a short text holds, in one walk over it:
// the texts are kept in a tree of their characters, and the walk follows it
// from every position of the searched text. Case-sensitive, by UTF-16 code
// unit, as QString::contains is.

#include <QHash>
#include <QList>
#include <QStringView>

#include <vector>

namespace cirrodesk {

class RequiredTextIndex {
public:
    // Files id under text; an empty text is refused (every text holds it).
    void add(QStringView text, int id);
    void clear();

    // Appends the id of every added text that text holds, each as often as
    // it was added under it, in no particular order.
    template <typename Out>
    void collect(QStringView text, Out& out) const
    {
        for (qsizetype start = 0; start < text.size(); ++start) {
            int node = 0;
            for (qsizetype at = start; at < text.size(); ++at) {
                const auto next = _edges.constFind(edgeKey(node, text[at]));
                if (next == _edges.cend())
                    break;
                node = next.value();
                for (const int id : _ids[size_t(node)])
                    out.push_back(id);
            }
        }
    }

private:
    static quint64 edgeKey(int node, QChar c) { return (quint64(quint32(node)) << 16) | c.unicode(); }

    // A node's children by character; node 0 is the root.
    QHash<quint64, int> _edges;
    // The ids of the texts that end at each node.
    std::vector<QList<int>> _ids { QList<int>() };
};

} // namespace cirrodesk
