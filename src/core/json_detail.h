#pragma once
// Inside of plx_json::Object, shared by the value code and the reader; no
// other file includes this.

#include "core/json.h"

#include <QHash>

#include <vector>

namespace plx_json {

struct Object::Data {
    // Objects up to this size are searched by a scan; larger ones build an
    // index on their first lookup and keep it while members are added.
    static constexpr std::size_t INDEX_FROM = 16;

    std::vector<Member> members;
    QHash<QStringView, qsizetype> index;   // views of the members' keys
    bool indexed = false;

    qsizetype find(QStringView key) {
        if (members.size() <= INDEX_FROM) {
            for (std::size_t i = 0; i < members.size(); ++i)
                if (members[i].key() == key) return qsizetype(i);
            return -1;
        }
        if (!indexed) {
            index.reserve(qsizetype(members.size()));
            for (std::size_t i = 0; i < members.size(); ++i) index.insert(members[i].key(), qsizetype(i));
            indexed = true;
        }
        return index.value(key, -1);
    }
    // The caller knows the key is new.
    void append(QString key, Value value) {
        members.emplace_back(std::move(key), std::move(value));
        // A key's characters stay where they are when the vector moves its
        // members, so the views in the index stay valid.
        if (indexed) index.insert(members.back().key(), qsizetype(members.size() - 1));
    }
};

}  // namespace plx_json
