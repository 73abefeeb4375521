#pragma once
// The JSON type the stand-in database is read with: members keep the order
// they were written in, as with nlohmann's ordered_json, but every name is
// also held in a hash index, so building an object of n members and looking
// its names up costs O(n), not the O(n²) of a search along the list for
// every member (a class of 100,000 streams took most of a minute to load).
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qxsim::simserver {

// An object's members in order, with an index from name to position. The
// list is the container nlohmann's basic_json iterates; every change it
// makes goes through the members below, which keep the index in step.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedOrderedMap : public std::vector<std::pair<const Key, T>, Allocator> {
 public:
  using key_type = Key;
  using mapped_type = T;
  using Container = std::vector<std::pair<const Key, T>, Allocator>;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using size_type = typename Container::size_type;
  using value_type = typename Container::value_type;
  using key_compare = std::equal_to<>;

  IndexedOrderedMap() = default;
  explicit IndexedOrderedMap(const Allocator& alloc) : Container(alloc) {}
  template <class It>
  IndexedOrderedMap(It first, It last, const Allocator& alloc = Allocator()) : Container(alloc) {
    insert(first, last);
  }
  IndexedOrderedMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
      : Container(alloc) {
    insert(init.begin(), init.end());
  }

  template <class K>
  std::pair<iterator, bool> emplace(K&& key, T&& t) {
    if (auto at = index_.find(std::string_view(key)); at != index_.end())
      return {this->begin() + static_cast<std::ptrdiff_t>(at->second), false};
    if (this->size() == this->capacity()) grow();
    Container::emplace_back(std::forward<K>(key), std::forward<T>(t));
    index_.emplace(this->back().first, this->size() - 1);
    return {std::prev(this->end()), true};
  }

  // nlohmann's parser enters every member through here: a name it meets
  // again is counted (in repeatedNames), since the parser itself would fold
  // it into the first silently.
  template <class K>
  T& operator[](K&& key) {
    auto [at, added] = emplace(std::forward<K>(key), T{});
    if (!added) ++repeatedNames();
    return at->second;
  }
  static size_t& repeatedNames() {
    static thread_local size_t count = 0;
    return count;
  }
  template <class K>
  const T& operator[](K&& key) const {
    return at(std::forward<K>(key));
  }

  template <class K>
  T& at(const K& key) {
    const auto it = find(key);
    if (it == this->end()) throw std::out_of_range("key not found");
    return it->second;
  }
  template <class K>
  const T& at(const K& key) const {
    const auto it = find(key);
    if (it == this->end()) throw std::out_of_range("key not found");
    return it->second;
  }

  template <class K>
  iterator find(const K& key) {
    const auto at = index_.find(std::string_view(key));
    return at == index_.end() ? this->end() : this->begin() + static_cast<std::ptrdiff_t>(at->second);
  }
  template <class K>
  const_iterator find(const K& key) const {
    const auto at = index_.find(std::string_view(key));
    return at == index_.end() ? this->end()
                              : this->begin() + static_cast<std::ptrdiff_t>(at->second);
  }
  template <class K>
  size_type count(const K& key) const {
    return index_.count(std::string_view(key));
  }

  std::pair<iterator, bool> insert(value_type&& value) {
    return emplace(value.first, std::move(value.second));
  }
  std::pair<iterator, bool> insert(const value_type& value) {
    return emplace(value.first, T(value.second));
  }
  template <class It, class = std::enable_if_t<std::is_convertible_v<
                          typename std::iterator_traits<It>::iterator_category, std::input_iterator_tag>>>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }

  // Removing is rare (nothing in the loader does it): the members after the
  // removed ones move up and the index is made again.
  template <class K, class = std::enable_if_t<!std::is_convertible_v<const K&, const_iterator>>>
  size_type erase(const K& key) {
    const auto it = find(key);
    if (it == this->end()) return 0;
    erase(it, std::next(it));
    return 1;
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator first, iterator last) {
    const auto offset = std::distance(this->begin(), first);
    const auto gone = std::distance(first, last);
    if (gone == 0) return first;
    // The names are const: each member after the gap is made anew in its
    // new place, as nlohmann's own ordered map does.
    for (auto it = first; std::next(it, gone) != this->end(); ++it) {
      it->~value_type();
      new (&*it) value_type{std::move(*std::next(it, gone))};
    }
    Container::resize(this->size() - static_cast<size_type>(gone));
    reindex();
    return this->begin() + offset;
  }

  void clear() noexcept {
    Container::clear();
    index_.clear();
  }

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  // The vector would copy its members when it grows (their names are const,
  // so a member cannot be moved), each value with all it holds: a class of
  // many objects was copied whole at every doubling. Here each name is
  // copied and its value handed over.
  void grow() {
    Container bigger(this->get_allocator());
    bigger.reserve(std::max<size_type>(4, 2 * this->capacity()));
    for (value_type& member : *this) {
      bigger.emplace_back(member.first, T());
      using std::swap;
      swap(bigger.back().second, member.second);
    }
    Container::swap(bigger);
  }
  void reindex() {
    index_.clear();
    size_type i = 0;
    for (const value_type& member : *this) index_.emplace(member.first, i++);
  }
  std::unordered_map<Key, size_type, NameHash, std::equal_to<>> index_;
};

using IndexedJson = nlohmann::basic_json<IndexedOrderedMap>;

}  // namespace qxsim::simserver
