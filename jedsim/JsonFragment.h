#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jedsim {

// A small JSON value (a number, a vertex, a corner, a thing of a level) as
// a parser's events give it, in nodes kept from one value to the next: once
// they have grown, reading a value allocates nothing. It answers as much of
// a JSON value's questions as the level's checks ask, as nlohmann's value
// answers them (every number is a "number", an integer is a real too).
class JsonFragment {
 public:
  enum class Type : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  struct Node {
    Type type = Type::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t natural = 0;
    double real = 0.0;
    std::string text;      // a string's
    std::string key;       // its key, in an object
    std::size_t size = 0;  // children, in a container
    int first = -1, last = -1, next = -1;
  };

  class Value {
   public:
    Value(const JsonFragment& f, int i) : f_(&f), n_(&f.nodes_[static_cast<std::size_t>(i)]) {}
    Type type() const { return n_->type; }
    bool isObject() const { return n_->type == Type::Object; }
    bool isArray() const { return n_->type == Type::Array; }
    bool isBoolean() const { return n_->type == Type::Boolean; }
    bool isNumber() const { return isInteger() || n_->type == Type::Float; }
    bool isInteger() const { return n_->type == Type::Integer || n_->type == Type::Unsigned; }
    bool isUnsigned() const { return n_->type == Type::Unsigned; }
    bool isFloat() const { return n_->type == Type::Float; }
    std::size_t size() const { return n_->size; }
    bool boolean() const { return n_->boolean; }
    const std::string& text() const { return n_->text; }
    const std::string& key() const { return n_->key; }
    std::int64_t integer() const {
      return n_->type == Type::Unsigned ? static_cast<std::int64_t>(n_->natural) : n_->integer;
    }
    std::uint64_t natural() const { return n_->natural; }
    double real() const {
      if (n_->type == Type::Integer) return static_cast<double>(n_->integer);
      if (n_->type == Type::Unsigned) return static_cast<double>(n_->natural);
      return n_->real;
    }
    const char* typeName() const {
      switch (n_->type) {
        case Type::Null:
          return "null";
        case Type::Boolean:
          return "boolean";
        case Type::String:
          return "string";
        case Type::Array:
          return "array";
        case Type::Object:
          return "object";
        default:
          return "number";
      }
    }
    // Children in order: first() then next() until none.
    int first() const { return n_->first; }
    int next() const { return n_->next; }
    Value child(int i) const { return {*f_, i}; }
    Value operator[](std::size_t at) const {
      int i = n_->first;
      for (std::size_t k = 0; k < at; ++k) i = f_->nodes_[static_cast<std::size_t>(i)].next;
      return {*f_, i};
    }

   private:
    const JsonFragment* f_;
    const Node* n_;
  };

  void clear() { used_ = 0; }
  // A new node, in `parent` (-1 for the root) under `key` there.
  int add(Type type, int parent, const std::string& key) {
    if (used_ == nodes_.size()) nodes_.emplace_back();
    const int i = static_cast<int>(used_++);
    Node& n = nodes_[static_cast<std::size_t>(i)];
    n.type = type;
    n.size = 0;
    n.first = n.last = n.next = -1;
    if (parent >= 0) {
      Node& p = nodes_[static_cast<std::size_t>(parent)];
      if (p.type == Type::Object) n.key = key;
      if (p.last >= 0)
        nodes_[static_cast<std::size_t>(p.last)].next = i;
      else
        p.first = i;
      p.last = i;
      ++p.size;
    }
    return i;
  }
  Node& node(int i) { return nodes_[static_cast<std::size_t>(i)]; }
  Value value(int i) const { return {*this, i}; }
  bool has(int object, const std::string& key) const {
    for (int i = nodes_[static_cast<std::size_t>(object)].first; i >= 0;
         i = nodes_[static_cast<std::size_t>(i)].next)
      if (nodes_[static_cast<std::size_t>(i)].key == key) return true;
    return false;
  }

 private:
  std::vector<Node> nodes_;
  std::size_t used_ = 0;
};

}  // namespace jedsim
