// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/nameorder.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <array>
#include <thread>

namespace {

// The swimmer list order: Spanish, letter case ignored, so accented letters
// sort with their base letter and n-tilde after n.
// Two collators, so that two threads can make keys at once.
const QCollator& nameCollator(int which)
{
    static const std::array<QCollator, 2> collators{::nameCollator(), ::nameCollator()};
    return collators[static_cast<size_t>(which)];
}

} // namespace

QCollator nameCollator()
{
    QCollator spanish(QLocale(QLocale::Spanish, QLocale::Spain));
    spanish.setCaseSensitivity(Qt::CaseInsensitive);
    // Initialise it now: the first key would do it lazily, on whichever
    // thread asks first.
    (void)spanish.sortKey(QStringLiteral("a"));
    return spanish;
}

// Sorting with collation keys here, rather than in the query, is faster than
// the file engine's collation callback and gives the server store the very
// same order.
void sortByName(std::vector<SwimmerRecord>& rows)
{
    // Sorted side by side with their keys and ids, so that a comparison
    // touches neither the rows nor a second array.
    struct Entry {
        QCollatorSortKey key;
        qint32 id;
        size_t row;
    };
    // Making the keys is most of the sort's cost; a long list makes them on
    // two threads, each with a collator of its own.
    const auto makeKeys = [&rows](const QCollator& collator, size_t from, size_t to,
                                  std::vector<Entry>& into) {
        into.reserve(to - from);
        for (size_t i = from; i < to; ++i)
            into.push_back({collator.sortKey(rows[i].fullname), rows[i].id, i});
    };
    const size_t half = rows.size() >= 4096 ? rows.size() / 2 : rows.size();
    std::vector<Entry> entries;
    std::vector<Entry> secondHalf;
    std::thread helper;
    if (half < rows.size())
        helper = std::thread(makeKeys, std::cref(nameCollator(1)), half, rows.size(),
                             std::ref(secondHalf));
    makeKeys(nameCollator(0), 0, half, entries);
    if (helper.joinable())
        helper.join();
    entries.insert(entries.end(), std::make_move_iterator(secondHalf.begin()),
                   std::make_move_iterator(secondHalf.end()));
    // Names equal in this order keep the order of their ids, so a reload
    // never swaps them.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int c = a.key.compare(b.key);
        return c != 0 ? c < 0 : a.id < b.id;
    });
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        order[i] = entries[i].row;
    entries.clear();
    // Put the rows in that order in place, one cycle of the permutation at a
    // time: a second vector of a long list costs more than the sort.
    for (size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start)
            continue;
        SwimmerRecord first = std::move(rows[start]);
        size_t at = start;
        while (order[at] != start) {
            const size_t from = order[at];
            rows[at] = std::move(rows[from]);
            order[at] = at;
            at = from;
        }
        rows[at] = std::move(first);
        order[at] = at;
    }
}
