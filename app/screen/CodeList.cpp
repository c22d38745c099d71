/*
 * Wires the sorter and the row view to one host: the sorter reaches it through callbacks, the view
 * by reference.
 */
#include "app/screen/CodeList.h"

#include <utility>

namespace kf {

// `host.Saved()` is called during construction, so the host must already be able to return its
// saved state here.
CodeList::CodeList(ShiftCodeList& shiftCodes, engine::GameObject& content, CodeListTemplates templates,
                   CodeListLayout layout, CodeListHost& host, Log& log, AlertPresenter& alerts)
    : shiftCodes_(shiftCodes),
      host_(host),
      sorter_(shiftCodes,
              {.savedData = host.Saved(),
               .log = log,
               .alerts = alerts,
               .saveData = [&host] { host.SaveData(); },
               .showCodeDialog =
                   [&host](std::shared_ptr<const ShiftCode> code) { host.ShowCodeDialog(std::move(code)); },
               .now = [&host] { return host.Now(); }}),
      view_(content, std::move(templates), layout, host_) {}

}  // namespace kf
