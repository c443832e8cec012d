/*
 * Insertion-ordered containers with hashed look-up. OrderedMap keeps its entries in a vector and
 * maps each key to its position in that vector. Every insert and remove updates both together, so
 * an index always names the slot that holds its key. OrderedSet pairs a QList, for order, with a
 * QSet, for membership. Iteration walks the ordered storage only.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QSet>

#include <utility>
#include <vector>

namespace tavlik {

// A map that remembers insertion order, with hashed look-up. Replacing the
// value of an existing key keeps the key's position.
template<typename K, typename V>
class OrderedMap {
public:
    using Entry = std::pair<K, V>;

    qsizetype size() const { return qsizetype(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }
    bool contains(const K &key) const { return index_.contains(key); }

    const V *find(const K &key) const
    {
        const auto it = index_.constFind(key);
        // The pointer points into the vector. An insert that grows the vector, or any remove,
        // invalidates it.
        return it == index_.cend() ? nullptr : &entries_[size_t(*it)].second;
    }
    V *find(const K &key)
    {
        const auto it = index_.constFind(key);
        return it == index_.cend() ? nullptr : &entries_[size_t(*it)].second;
    }
    V value(const K &key, const V &fallback = V()) const
    {
        const V *found = find(key);
        return found ? *found : fallback;
    }

    void insert(const K &key, V value)
    {
        // For an existing key the value is replaced in place, so the key's position stays the
        // same.
        if (V *existing = find(key)) {
            *existing = std::move(value);
            return;
        }
        // The new entry's index is the current size, read before emplace_back appends the entry.
        index_.insert(key, size());
        entries_.emplace_back(key, std::move(value));
    }

    bool remove(const K &key)
    {
        const auto it = index_.constFind(key);
        if (it == index_.cend())
            return false;
        const qsizetype position = *it;
        // Erasing shifts every later entry down one slot, so each index above the removed position
        // is decremented. For example, removing b from [a, b, c] turns c's index 2 into 1. This
        // walks the whole index, so the cost grows with the size.
        entries_.erase(entries_.begin() + position);
        index_.erase(it);
        for (auto &slot : index_)
            if (slot > position)
                --slot;
        return true;
    }

    void reserve(qsizetype count)
    {
        entries_.reserve(size_t(count));
        index_.reserve(count);
    }

    void clear()
    {
        entries_.clear();
        index_.clear();
    }

    QList<K> keys() const
    {
        QList<K> out;
        out.reserve(size());
        for (const Entry &entry : entries_)
            out.append(entry.first);
        return out;
    }

    auto begin() const { return entries_.cbegin(); }
    auto end() const { return entries_.cend(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }

    // Same entries in the same order.
    bool operator==(const OrderedMap &other) const { return entries_ == other.entries_; }

private:
    std::vector<Entry> entries_;
    QHash<K, qsizetype> index_;
};

// A set that remembers insertion order.
template<typename T>
class OrderedSet {
public:
    qsizetype size() const { return items_.size(); }
    bool isEmpty() const { return items_.isEmpty(); }
    bool contains(const T &value) const { return lookup_.contains(value); }
    void insert(const T &value)
    {
        if (!lookup_.contains(value)) {
            lookup_.insert(value);
            items_.append(value);
        }
    }
    bool remove(const T &value)
    {
        if (!lookup_.remove(value))
            return false;
        // insert refuses duplicates, so the list holds at most one equal element for removeOne to
        // drop.
        items_.removeOne(value);
        return true;
    }
    void clear()
    {
        items_.clear();
        lookup_.clear();
    }
    const QList<T> &values() const { return items_; }
    auto begin() const { return items_.cbegin(); }
    auto end() const { return items_.cend(); }
    // Two sets with the same members in different orders compare unequal.
    bool operator==(const OrderedSet &other) const { return items_ == other.items_; }

private:
    QList<T> items_;
    QSet<T> lookup_;
};

} // namespace tavlik
