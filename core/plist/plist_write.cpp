#include "core/plist/plist_write.h"

#include <bit>

#include "core/error/utf8.h"

namespace quorvanta::core {

namespace {

void put_be(std::string& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t string_object(std::string_view text, std::vector<PlistObject>& objects,
                            PlistStringPool& pool, const PlistValue* value) {
  const auto [it, inserted] = pool.try_emplace(text, objects.size());
  if (inserted) objects.push_back(PlistObject{value, text, {}});
  return it->second;
}

void put_header(std::string& out, unsigned kind, std::uint64_t count) {
  if (count <= 14) {
    out.push_back(static_cast<char>(kind * 16 + count));
    return;
  }
  out.push_back(static_cast<char>(kind * 16 + 15));
  if (count < 256) {
    out.push_back('\x10');
    put_be(out, count, 1);
  } else if (count < 65536) {
    out.push_back('\x11');
    put_be(out, count, 2);
  } else if (count < 4294967296) {
    out.push_back('\x12');
    put_be(out, count, 4);
  } else {
    out.push_back('\x13');
    put_be(out, count, 8);
  }
}

void put_string(std::string& out, std::string_view text) {
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    put_header(out, 0x5, text.size());
    out.append(text);
    return;
  }
  std::vector<std::uint16_t> units;
  units.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = std::max<std::size_t>(utf8_sequence_length(text, i), 1);
    const char32_t c =
        utf8_sequence_length(text, i) == 0 ? U'\uFFFD' : utf8_decode(text, i, length);
    if (c >= 0x10000) {
      units.push_back(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(c));
    }
    i += length;
  }
  put_header(out, 0x6, units.size());
  for (const std::uint16_t unit : units) put_be(out, unit, 2);
}

}  // namespace

void plist_collect_keys(const PlistValue::Dictionary& pairs, std::vector<PlistObject>& objects,
                        PlistStringPool& pool, std::vector<std::uint64_t>& key_indices) {
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    key_indices[i] = string_object(pairs[i].first, objects, pool, nullptr);
  }
}

std::uint64_t plist_collect_objects(const PlistValue& value, std::vector<PlistObject>& objects,
                                    PlistStringPool& pool) {
  if (const auto* text = value.get<std::string>())
    return string_object(*text, objects, pool, &value);
  const std::uint64_t index = objects.size();
  objects.push_back(PlistObject{&value, {}, {}});
  if (const auto* items = value.get<PlistValue::Array>()) {
    std::vector<std::uint64_t> references(items->size());
    for (std::size_t i = 0; i < items->size(); ++i) {
      references[i] = plist_collect_objects((*items)[i], objects, pool);
    }
    objects[index].references = std::move(references);
  } else if (const auto* pairs = value.get<PlistValue::Dictionary>()) {
    std::vector<std::uint64_t> references(2 * pairs->size());
    plist_collect_keys(*pairs, objects, pool, references);
    for (std::size_t i = 0; i < pairs->size(); ++i) {
      references[pairs->size() + i] = plist_collect_objects((*pairs)[i].second, objects, pool);
    }
    objects[index].references = std::move(references);
  }
  return index;
}

std::string plist_write_binary(const PlistValue& value) {
  std::vector<PlistObject> objects;
  PlistStringPool pool;
  plist_collect_objects(value, objects, pool);
  const std::uint64_t count = objects.size();
  const std::size_t ref_size = count - 1 < 256       ? 1
                               : count - 1 < 65536   ? 2
                               : count <= 4294967296 ? 4
                                                     : 8;

  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  offsets.reserve(objects.size());
  for (const PlistObject& object : objects) {
    offsets.push_back(out.size());
    if (object.value == nullptr) {
      put_string(out, object.key);
      continue;
    }
    const PlistValue& v = *object.value;
    switch (v.kind()) {
      case PlistValue::Kind::Bool:
        out.push_back(*v.get<bool>() ? '\x09' : '\x08');
        break;
      case PlistValue::Kind::Integer: {
        const std::int64_t n = *v.get<std::int64_t>();
        const auto u = static_cast<std::uint64_t>(n);
        const std::size_t width = n < 0 ? 8 : u < 256 ? 1 : u < 65536 ? 2 : u < 4294967296 ? 4 : 8;
        out.push_back(static_cast<char>(0x10 + std::countr_zero(width)));
        put_be(out, u, width);
        break;
      }
      case PlistValue::Kind::Real:
        out.push_back('\x23');
        put_be(out, std::bit_cast<std::uint64_t>(*v.get<double>()), 8);
        break;
      case PlistValue::Kind::Date:
        out.push_back('\x33');
        put_be(out, std::bit_cast<std::uint64_t>(v.get<PlistValue::Date>()->seconds), 8);
        break;
      case PlistValue::Kind::String:
        put_string(out, *v.get<std::string>());
        break;
      case PlistValue::Kind::Data: {
        const std::string& bytes = v.get<PlistValue::Data>()->bytes;
        put_header(out, 0x4, bytes.size());
        out.append(bytes);
        break;
      }
      case PlistValue::Kind::Array:
        put_header(out, 0xA, object.references.size());
        for (const std::uint64_t r : object.references) put_be(out, r, ref_size);
        break;
      case PlistValue::Kind::Dictionary:
        put_header(out, 0xD, object.references.size() / 2);
        for (const std::uint64_t r : object.references) put_be(out, r, ref_size);
        break;
    }
  }
  const std::uint64_t body = out.size() - 8;
  const std::size_t offset_size = body < 248 ? 1 : body < 65528 ? 2 : body < 4294967288 ? 4 : 8;
  const std::uint64_t table = out.size();
  for (const std::uint64_t offset : offsets) put_be(out, offset, offset_size);
  out.append(6, '\0');
  out.push_back(static_cast<char>(offset_size));
  out.push_back(static_cast<char>(ref_size));
  put_be(out, count, 8);
  put_be(out, 0, 8);
  put_be(out, table, 8);
  return out;
}

}  // namespace quorvanta::core
