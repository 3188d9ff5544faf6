/*
 * Turns a batch of keys into stored hashes plus a CSV listing. The clear secrets leave issueKeys
 * only in the vector it returns, as the store is given hashes, so the caller has to pass that
 * vector on to keysCsv with the keys in the same order.
 */
#include "keyfile.h"

#include "csv.h"
#include "keys.h"
#include "text.h"

namespace vorlesk {

std::vector<std::string> issueKeys(Store &store, std::vector<ComputerKey> &keys, const std::string &now)
{
    std::vector<std::string> secrets, hashes;
    for (ComputerKey &k : keys) {
        k.created = now;
        secrets.push_back(newComputerKey());
        hashes.push_back(keyHash(secrets.back()));
    }
    // hashes[i] belongs to keys[i]; the loop above keeps the two in step.
    store.addKeys(keys, hashes);
    return secrets;
}

std::string keysCsv(const std::vector<ComputerKey> &keys, const std::vector<std::string> &secrets,
                    Store &store)
{
    std::string out = csvLine({"kind", "for", "name", "email", "user_type", "key"});
    for (size_t i = 0; i < keys.size(); ++i) {
        const ComputerKey &k = keys[i];
        std::string name, email, type = "0";
        if (k.kind == "member") {
            // A subject that is no number, or a number the store lacks, still gets its row, with
            // name and email empty and type 0.
            auto number = parseInt(k.subject);
            if (auto m = number ? store.member(*number) : std::nullopt) {
                name = m->name;
                email = m->email;
            }
        } else if (k.kind == "group") {
            name = k.label.empty() ? k.subject : k.label;
        } else if (auto s = store.supervisor(k.subject)) {
            name = s->displayName;
            type = std::to_string(s->type);
        } else {
            type = "-100";
        }
        // Names come from the institute's lists: a formula-like one never runs in a spreadsheet.
        out +=
            csvLine({k.kind, sheetField(k.subject), sheetField(name), sheetField(email), type, secrets[i]});
    }
    return out;
}

} // namespace vorlesk
