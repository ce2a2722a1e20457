// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/nameorder.h"

#include <QCollator>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <thread>

QCollator nameCollator()
{
    QCollator spanish(QLocale(QLocale::Spanish, QLocale::Spain));
    spanish.setCaseSensitivity(Qt::CaseInsensitive);
    // Initialise it now: the first key would do it lazily, on whichever
    // thread asks first.
    (void)spanish.sortKey(QStringLiteral("a"));
    return spanish;
}

namespace {

// The swimmer list order: Spanish, letter case ignored, so accented letters
// sort with their base letter and n-tilde after n.
// Two collators, so that two threads can make keys at once.
const QCollator& nameCollator(int which)
{
    static const std::array<QCollator, 2> collators{::nameCollator(), ::nameCollator()};
    return collators[static_cast<size_t>(which)];
}

// Keys of names already sorted, kept between sorts: making a key is most
// of a sort's cost, and a reload mostly sorts the names the one before did.
// Keyed by the name's text, so that a changed name is simply another one.
// Once it holds more than twice the names of the latest sort (and some
// more, so that two lists sorted in turn both keep theirs), the names that
// sort did not have go: it never holds more than about twice the longest
// list.
struct KeyCache {
    struct Entry {
        QCollatorSortKey key;
        quint64 lastSort;
    };
    std::mutex lock;
    QHash<QString, Entry> keys;
    quint64 sorts = 0;

    static constexpr qsizetype slack = 1024;
};

KeyCache& keyCache()
{
    static KeyCache cache;
    return cache;
}

} // namespace

size_t sortKeysKept()
{
    KeyCache& cache = keyCache();
    const std::lock_guard<std::mutex> locked(cache.lock);
    return static_cast<size_t>(cache.keys.size());
}

// Sorting with collation keys here, rather than in the query, is faster than
// the file engine's collation callback and gives the server store the very
// same order.
void sortByName(std::vector<SwimmerRecord>& rows)
{
    KeyCache& cache = keyCache();
    const std::lock_guard<std::mutex> locked(cache.lock);
    const quint64 sort = ++cache.sorts;
    // Sorted side by side with their keys and ids, so that a comparison
    // touches neither the rows nor a second array. The keys are the cache's
    // own or those made below, neither of which changes until the sort ends.
    struct Entry {
        const QCollatorSortKey* key;
        qint32 id;
        size_t row;
    };
    std::vector<Entry> entries(rows.size());
    std::vector<size_t> unknown;
    for (size_t i = 0; i < rows.size(); ++i) {
        entries[i] = {nullptr, rows[i].id, i};
        const auto known = cache.keys.find(rows[i].fullname);
        if (known == cache.keys.end()) {
            unknown.push_back(i);
            continue;
        }
        known->lastSort = sort;
        entries[i].key = &known->key;
    }
    // The names not seen before: a long list of them makes their keys on two
    // threads, each with a collator of its own.
    std::vector<std::optional<QCollatorSortKey>> made(unknown.size());
    const auto makeKeys = [&](const QCollator& collator, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            made[i].emplace(collator.sortKey(rows[unknown[i]].fullname));
    };
    const size_t half = unknown.size() >= 4096 ? unknown.size() / 2 : unknown.size();
    std::thread helper;
    if (half < unknown.size())
        helper = std::thread(makeKeys, std::cref(nameCollator(1)), half, unknown.size());
    makeKeys(nameCollator(0), 0, half);
    if (helper.joinable())
        helper.join();
    for (size_t i = 0; i < unknown.size(); ++i)
        entries[unknown[i]].key = &*made[i];
    // Names equal in this order keep the order of their ids, so a reload
    // never swaps them.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int c = a.key->compare(*b.key);
        return c != 0 ? c < 0 : a.id < b.id;
    });
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        order[i] = entries[i].row;
    entries.clear();
    // The new names kept, each as a text of its own: one sharing its row's
    // texts would keep the whole row alive in the cache.
    for (size_t i = 0; i < unknown.size(); ++i) {
        const QString& name = rows[unknown[i]].fullname;
        cache.keys.insert(QString(name.constData(), name.size()),
                          KeyCache::Entry{std::move(*made[i]), sort});
    }
    made.clear();
    if (cache.keys.size() > 2 * static_cast<qsizetype>(rows.size()) + KeyCache::slack)
        cache.keys.removeIf([sort](const auto& entry) { return entry.value().lastSort != sort; });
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
