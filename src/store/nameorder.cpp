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
// Each name of the latest sort also keeps its place in that sort's order
// (names of equal keys sharing one), so that the next sort orders those
// names by a number and compares keys only to merge in the others. Once it
// holds more than twice the names of the latest sort (and some more, so
// that two lists sorted in turn both keep theirs), the names that sort did
// not have go: it never holds more than about twice the longest list.
struct KeyCache {
    struct Entry {
        std::optional<QCollatorSortKey> key;
        quint64 lastSort = 0;
        quint32 rank = 0;
        // During a sort, whether rank is the previous sort's.
        bool ranked = false;
    };
    ~KeyCache() { qDeleteAll(keys); }
    std::mutex lock;
    // Each entry stays where it is while others are added.
    QHash<QString, Entry*> keys;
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
    const quint64 previous = cache.sorts;
    const quint64 sort = ++cache.sorts;
    // Sorted side by side with their names' entries and ids, so that a
    // comparison touches neither the rows nor a second array.
    struct Item {
        KeyCache::Entry* name;
        qint32 id;
        size_t row;
    };
    // The names the previous sort had, and the others; the new ones get an
    // entry now, each as a text of its own (one sharing its row's texts would
    // keep the whole row alive in the cache).
    std::vector<Item> ranked;
    std::vector<Item> others;
    std::vector<std::pair<KeyCache::Entry*, size_t>> unknown;
    ranked.reserve(rows.size());
    // The look-ups, most of this loop's cost, on two threads for a long
    // list; the cache does not change meanwhile.
    std::vector<KeyCache::Entry*> found(rows.size());
    const auto lookUp = [&](size_t from, size_t to) {
        const QHash<QString, KeyCache::Entry*>& keys = cache.keys;
        for (size_t i = from; i < to; ++i)
            found[i] = keys.value(rows[i].fullname);
    };
    const size_t lookedUpHere = rows.size() >= 4096 ? rows.size() / 2 : rows.size();
    std::thread looking;
    if (lookedUpHere < rows.size())
        looking = std::thread(lookUp, lookedUpHere, rows.size());
    lookUp(0, lookedUpHere);
    if (looking.joinable())
        looking.join();
    for (size_t i = 0; i < rows.size(); ++i) {
        KeyCache::Entry* entry = found[i];
        if (!entry) {
            // The same new name twice has one entry.
            const QString& name = rows[i].fullname;
            entry = cache.keys.value(name);
            if (!entry) {
                entry = new KeyCache::Entry;
                cache.keys.insert(QString(name.constData(), name.size()), entry);
                unknown.emplace_back(entry, i);
            }
        }
        if (entry->lastSort != sort) {
            entry->ranked = previous != 0 && entry->lastSort == previous;
            entry->lastSort = sort;
        }
        (entry->ranked ? ranked : others).push_back({entry, rows[i].id, i});
    }
    found = {};
    // The keys of names not seen before: many of them are made on two
    // threads, each with a collator of its own.
    const auto makeKeys = [&](const QCollator& collator, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            unknown[i].first->key.emplace(collator.sortKey(rows[unknown[i].second].fullname));
    };
    const size_t half = unknown.size() >= 4096 ? unknown.size() / 2 : unknown.size();
    std::thread helper;
    if (half < unknown.size())
        helper = std::thread(makeKeys, std::cref(nameCollator(1)), half, unknown.size());
    makeKeys(nameCollator(0), 0, half);
    if (helper.joinable())
        helper.join();
    unknown = {};
    // Names equal in this order keep the order of their ids, so a reload
    // never swaps them.
    const auto byKey = [](const Item& a, const Item& b) {
        const int c = a.name == b.name ? 0 : a.name->key->compare(*b.name->key);
        return c != 0 ? c < 0 : a.id < b.id;
    };
    std::sort(ranked.begin(), ranked.end(), [](const Item& a, const Item& b) {
        return a.name->rank != b.name->rank ? a.name->rank < b.name->rank : a.id < b.id;
    });
    std::sort(others.begin(), others.end(), byKey);
    std::vector<Item> items;
    if (others.empty()) {
        items = std::move(ranked);
    } else {
        items.resize(rows.size());
        std::merge(ranked.begin(), ranked.end(), others.begin(), others.end(), items.begin(),
                   byKey);
    }
    ranked = {};
    others = {};
    // Each name's place for the next sort: two names of the previous sort
    // differ when their places there did.
    std::vector<quint32> ranks(items.size());
    for (size_t i = 1; i < items.size(); ++i) {
        const KeyCache::Entry* a = items[i - 1].name;
        const KeyCache::Entry* b = items[i].name;
        const bool differ =
            a != b && (a->ranked && b->ranked ? a->rank != b->rank : a->key->compare(*b->key) != 0);
        ranks[i] = ranks[i - 1] + (differ ? 1 : 0);
    }
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].name->rank = ranks[i];
        items[i].name->ranked = false;
        order[i] = items[i].row;
    }
    items = {};
    ranks = {};
    if (cache.keys.size() > 2 * static_cast<qsizetype>(rows.size()) + KeyCache::slack)
        cache.keys.removeIf([sort](const auto& entry) {
            if (entry.value()->lastSort == sort)
                return false;
            delete entry.value();
            return true;
        });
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
