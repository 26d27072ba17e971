#pragma once

#include <QList>

#include <algorithm>
#include <initializer_list>

// A set of sentence indexes kept as an ascending list without duplicates: lookups are binary
// searches, iteration is already in the order the records write, and the list is implicitly
// shared, so copying a record costs a reference count.
class IndexSet {
 public:
  using const_iterator = QList<int>::const_iterator;

  IndexSet() = default;
  // Any order; duplicates collapse.
  IndexSet(std::initializer_list<int> values) : IndexSet(fromValues(QList<int>(values))) {}
  static IndexSet fromValues(QList<int> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    IndexSet set;
    set._values = std::move(values);
    return set;
  }

  qsizetype size() const { return _values.size(); }
  bool isEmpty() const { return _values.isEmpty(); }
  bool contains(int value) const { return std::binary_search(_values.cbegin(), _values.cend(), value); }

  // True when the value was not yet a member.
  bool insert(int value) {
    const auto at = std::lower_bound(_values.cbegin(), _values.cend(), value);
    if (at != _values.cend() && *at == value) return false;
    _values.insert(at - _values.cbegin(), value);
    return true;
  }
  // True when the value was a member.
  bool remove(int value) {
    const auto at = std::lower_bound(_values.cbegin(), _values.cend(), value);
    if (at == _values.cend() || *at != value) return false;
    _values.removeAt(at - _values.cbegin());
    return true;
  }

  // Ascending.
  const QList<int>& values() const { return _values; }
  const_iterator begin() const { return _values.cbegin(); }
  const_iterator end() const { return _values.cend(); }

  friend bool operator==(const IndexSet& a, const IndexSet& b) { return a._values == b._values; }

 private:
  QList<int> _values;  // ascending, no duplicates
};
