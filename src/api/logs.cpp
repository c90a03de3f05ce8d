#include <iostream>

#include "api/server.h"

namespace sd::api {

void Server::writeLog(std::int64_t userID, const std::string& username, const std::string& module,
                      const std::string& action, const std::string& target, const std::string& detail) {
    const std::string now = nowText();
    try {
        db_.exec(
            "INSERT INTO sys_log (user_id, username, module, action, target, detail, created_at, updated_at, is_deleted) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)",
            {userID, username, module, action, target, detail, now, now});
    } catch (const store::DatabaseError& e) {
        // The change itself is done; the reply must not change.
        std::cerr << "operation log write failed: " << e.what() << std::endl;
    }
}

}  // namespace sd::api
