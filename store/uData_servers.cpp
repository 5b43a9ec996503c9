// The servers of the stored runs, through the data module (see uData.h and
// store/server_names.h).
#include "store/uData.h"

void Tdat::getServers(std::vector<std::string>& slServers, bool bAddEmpty) {
    slServers.clear();
    if (bAddEmpty) slServers.emplace_back();
    store::Statement names(conn, "select name from server order by name");
    while (names.step()) {
        const store::Value v = names.column(0);
        if (const auto* s = std::get_if<std::string>(&v)) slServers.push_back(*s);
    }
}

bool Tdat::hasServer(const std::string& name) {
    if (name.empty()) return true;  // the runs stored without a server
    store::Statement s(conn, "select 1 from server where name = ?");
    s.bindText(1, name);
    return s.step();
}
