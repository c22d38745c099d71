#include "app/screen/CodeList.h"

#include <utility>

namespace kf {

CodeList::CodeList(ShiftCodeList& shiftCodes, engine::GameObject& content, CodeListTemplates templates,
                   CodeListLayout layout, CodeListHost host, Log& log, AlertPresenter& alerts)
    : shiftCodes_(shiftCodes),
      host_(std::move(host)),
      sorter_(shiftCodes, {.savedData = *host_.savedData,
                           .log = log,
                           .alerts = alerts,
                           .saveData = host_.saveData,
                           .showCodeDialog = host_.showCodeDialog,
                           .now = host_.now}),
      view_(content, std::move(templates), layout, host_) {}

}  // namespace kf
