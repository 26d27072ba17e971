#pragma once

#include <QHash>
#include <QList>

#include <initializer_list>
#include <utility>

// A map that iterates in the order keys were first inserted, the way the records' JSON keeps
// them. Setting an existing key replaces its value in place. Both the entries and the key index
// are implicitly shared, so copying a map (and a record holding one) costs a reference count.
// Small maps search linearly; larger ones keep a hash index so building one stays linear.
template <class K, class V>
class OrderedMap {
 public:
  using Entry = std::pair<K, V>;
  using const_iterator = typename QList<Entry>::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<Entry> entries) {
    reserve(qsizetype(entries.size()));
    for (const Entry& entry : entries) insert(entry.first, entry.second);
  }

  qsizetype size() const { return _entries.size(); }
  bool isEmpty() const { return _entries.isEmpty(); }
  bool contains(const K& key) const { return indexOf(key) >= 0; }

  // Null when the key is missing.
  const V* find(const K& key) const {
    const qsizetype index = indexOf(key);
    return index >= 0 ? &_entries.at(index).second : nullptr;
  }
  V value(const K& key, const V& fallback = V()) const {
    const V* found = find(key);
    return found != nullptr ? *found : fallback;
  }

  QList<K> keys() const {
    QList<K> result;
    result.reserve(size());
    for (const Entry& entry : _entries) result.append(entry.first);
    return result;
  }

  void reserve(qsizetype count) { _entries.reserve(count); }

  void insert(K key, V value) {
    const qsizetype index = indexOf(key);
    if (index >= 0) {
      _entries[index].second = std::move(value);
      return;
    }
    if (!_index.isEmpty()) _index.insert(key, size());
    _entries.emplace_back(std::move(key), std::move(value));
    if (_index.isEmpty() && size() > kLinearLimit) rebuildIndex();
  }

  bool remove(const K& key) {
    const qsizetype index = indexOf(key);
    if (index < 0) return false;
    _entries.removeAt(index);
    rebuildIndex();
    return true;
  }

  void clear() {
    _entries.clear();
    _index.clear();
  }

  const_iterator begin() const { return _entries.cbegin(); }
  const_iterator end() const { return _entries.cend(); }

  // Equal when the same entries appear in the same order.
  friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a._entries == b._entries; }

 private:
  static constexpr qsizetype kLinearLimit = 8;

  qsizetype indexOf(const K& key) const {
    if (!_index.isEmpty()) return _index.value(key, -1);
    const qsizetype count = size();
    for (qsizetype i = 0; i < count; ++i) {
      if (_entries.at(i).first == key) return i;
    }
    return -1;
  }

  void rebuildIndex() {
    _index.clear();
    if (size() <= kLinearLimit) return;
    _index.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) _index.insert(_entries.at(i).first, i);
  }

  QList<Entry> _entries;
  QHash<K, qsizetype> _index;  // filled only above the linear limit
};
