#include "alerts/commands.h"

#include <stdexcept>

#include "alerts/alert_text.h"

namespace hl::alerts {

using bridge::Args;
using bridge::Outcome;

namespace {

// In the order the members were written, as the README shows them.
Outcome answer(const nlohmann::ordered_json& value) {
    return Outcome::json_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

void bind_commands(bridge::CommandTable& table, std::shared_ptr<AlertService> service) {
    table.bind("get_alert_settings", [service](const Args&) { return answer(service->settings()); });
    table.bind("save_alert_settings", [service](const Args& a) {
        return answer(service->save_settings(a.object_json("settings")));
    });
    table.bind("send_test_alert", [service](const Args& a) {
        return answer(result_json(service->send_test(a.text("channel"))));
    });
    table.bind("get_alert_deliveries", [service](const Args&) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& d : service->deliveries()) list.push_back(delivery_json(d));
        return answer(list);
    });
    table.bind("send_alert", [service](const Args& a) {
        auto alert = read_alert(a.object_json("alert"));
        if (!alert) throw std::runtime_error(alert.reason());
        // The texts come back so the page can show the same ones on this
        // computer (it alone knows whether its window is in front).
        const int queued = service->send(alert.value());
        return answer(nlohmann::ordered_json{
            {"queued", queued}, {"title", alert_title(alert.value())}, {"body", alert_body(alert.value())}});
    });
    table.bind("publish_session_event", [service](const Args& a) {
        service->publish_session_event(a.object_json("event"));
        return Outcome::null();
    });
}

}  // namespace hl::alerts
