// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/nameorder.h"

#include <QCollator>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <system_error>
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

// Runs work(from, to) on a thread of its own, or here when none can be
// started (a process at its limit of threads): the sort is slower then, never
// wrong. Nothing to do for an empty range.
template <class Work> std::thread alongside(const Work& work, size_t from, size_t to)
{
    if (from >= to)
        return {};
    try {
        return std::thread(work, from, to);
    } catch (const std::system_error&) {
        work(from, to);
        return {};
    }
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
        // The name, as the key of keys holds it.
        QString name;
    };
    ~KeyCache() { qDeleteAll(keys); }
    std::mutex lock;
    // Each entry stays where it is while others are added.
    QHash<QString, Entry*> keys;
    quint64 sorts = 0;
    // The ids and names' entries of the latest sort's rows, as it was
    // given them: a list read again mostly comes in the same order, so that
    // most names are found by comparing them with the name the same row had,
    // one after another through memory, rather than looked up.
    std::vector<std::pair<qint32, Entry*>> latest;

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

// The order of rows by their names (names[i] row i's, ids[i] its id), as
// the rows' indexes in that order: sortByName's, for rows that are not yet
// records.
std::vector<size_t> nameOrder(const std::vector<QStringView>& names, const std::vector<qint32>& ids)
{
    KeyCache& cache = keyCache();
    const std::lock_guard<std::mutex> locked(cache.lock);
    const quint64 previous = cache.sorts;
    const quint64 sort = ++cache.sorts;
    const size_t count = names.size();
    // Sorted side by side with their names' entries, places and ids, so that
    // a comparison touches neither the rows nor a second array.
    struct Item {
        KeyCache::Entry* name;
        quint32 rank;
        qint32 id;
        bool ranked;
        size_t row;
    };
    // The names the previous sort had, and the others; the new ones get an
    // entry now, each as a text of its own (one sharing its row's texts would
    // keep the whole row alive in the cache).
    std::vector<Item> ranked;
    std::vector<Item> others;
    std::vector<std::pair<KeyCache::Entry*, QString>> unknown;
    ranked.reserve(count);
    // Each row's entry first from the latest sort's row of the same id,
    // which is the next there or (a row deleted) the one after, when its
    // name is still the same; a row added or moved or renamed is looked up.
    std::vector<KeyCache::Entry*> found(count);
    std::vector<size_t> missing;
    for (size_t i = 0, next = 0; i < count; ++i) {
        for (size_t at = next; at < cache.latest.size() && at < next + 2; ++at)
            if (cache.latest[at].first == ids[i]) {
                KeyCache::Entry* entry = cache.latest[at].second;
                if (entry->name == names[i])
                    found[i] = entry;
                next = at + 1;
                break;
            }
        if (!found[i])
            missing.push_back(i);
    }
    // The look-ups, on two threads for many; the cache does not change
    // meanwhile. The names are looked up as they are, without a copy.
    const auto lookUp = [&](size_t from, size_t to) {
        const QHash<QString, KeyCache::Entry*>& keys = cache.keys;
        for (size_t m = from; m < to; ++m) {
            const QStringView name = names[missing[m]];
            found[missing[m]] = keys.value(
                QString::fromRawData(reinterpret_cast<const QChar*>(name.data()), name.size()));
        }
    };
    const size_t lookedUpHere = missing.size() >= 4096 ? missing.size() / 2 : missing.size();
    std::thread looking = alongside(lookUp, lookedUpHere, missing.size());
    lookUp(0, lookedUpHere);
    if (looking.joinable())
        looking.join();
    missing = {};
    cache.latest.resize(count);
    quint32 highestRank = 0;
    for (size_t i = 0; i < count; ++i) {
        KeyCache::Entry* entry = found[i];
        if (!entry) {
            // The same new name twice has one entry.
            const QString name = names[i].toString();
            entry = cache.keys.value(name);
            if (!entry) {
                entry = new KeyCache::Entry;
                entry->name = name;
                cache.keys.insert(name, entry);
                unknown.emplace_back(entry, name);
            }
        }
        cache.latest[i] = {ids[i], entry};
        if (entry->lastSort != sort) {
            entry->ranked = previous != 0 && entry->lastSort == previous;
            entry->lastSort = sort;
        }
        if (entry->ranked) {
            ranked.push_back({entry, entry->rank, ids[i], true, i});
            highestRank = std::max(highestRank, entry->rank);
        } else {
            others.push_back({entry, 0, ids[i], false, i});
        }
    }
    found = {};
    // The keys of names not seen before: many of them are made on two
    // threads, each with a collator of its own.
    const auto makeKeys = [&](const QCollator& collator, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            unknown[i].first->key.emplace(collator.sortKey(unknown[i].second));
    };
    const size_t half = unknown.size() >= 4096 ? unknown.size() / 2 : unknown.size();
    std::thread helper = alongside(
        [&](size_t from, size_t to) { makeKeys(nameCollator(1), from, to); }, half, unknown.size());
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
    // The previous sort's names by their places there, which are below the
    // number of its rows: counted into place, then the few of one place (one
    // name on several rows, or names of equal keys) by id.
    if (!ranked.empty()) {
        std::vector<size_t> starts(static_cast<size_t>(highestRank) + 2);
        for (const Item& item : ranked)
            ++starts[item.rank + 1];
        for (size_t r = 1; r < starts.size(); ++r)
            starts[r] += starts[r - 1];
        std::vector<Item> placed(ranked.size());
        for (const Item& item : ranked)
            placed[starts[item.rank]++] = item;
        ranked = std::move(placed);
        for (size_t from = 0; from < ranked.size();) {
            size_t to = from + 1;
            while (to < ranked.size() && ranked[to].rank == ranked[from].rank)
                ++to;
            if (to - from > 1)
                std::sort(ranked.begin() + static_cast<std::ptrdiff_t>(from),
                          ranked.begin() + static_cast<std::ptrdiff_t>(to),
                          [](const Item& a, const Item& b) { return a.id < b.id; });
            from = to;
        }
    }
    std::sort(others.begin(), others.end(), byKey);
    std::vector<Item> items;
    if (others.empty()) {
        items = std::move(ranked);
    } else {
        items.resize(count);
        std::merge(ranked.begin(), ranked.end(), others.begin(), others.end(), items.begin(),
                   byKey);
    }
    ranked = {};
    others = {};
    // Each name's place for the next sort: two names of the previous sort
    // differ when their places there did (the items keep those).
    std::vector<size_t> order(count);
    quint32 rank = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& b = items[i];
        if (i > 0) {
            const Item& a = items[i - 1];
            const bool differ =
                a.name != b.name &&
                (a.ranked && b.ranked ? a.rank != b.rank : a.name->key->compare(*b.name->key) != 0);
            rank += differ ? 1 : 0;
        }
        b.name->rank = rank;
        b.name->ranked = false;
        order[i] = b.row;
    }
    items = {};
    if (cache.keys.size() > 2 * static_cast<qsizetype>(count) + KeyCache::slack)
        cache.keys.removeIf([sort](const auto& entry) {
            if (entry.value()->lastSort == sort)
                return false;
            delete entry.value();
            return true;
        });
    return order;
}

// Sorting with collation keys here, rather than in the query, is faster than
// the file engine's collation callback and gives the server store the very
// same order.
void sortByName(std::vector<SwimmerRecord>& rows)
{
    std::vector<QStringView> names;
    std::vector<qint32> ids;
    names.reserve(rows.size());
    ids.reserve(rows.size());
    for (const SwimmerRecord& row : rows) {
        names.emplace_back(row.fullname);
        ids.push_back(row.id);
    }
    std::vector<size_t> order = nameOrder(names, ids);
    names = {};
    ids = {};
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
