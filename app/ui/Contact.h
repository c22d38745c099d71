#pragma once
// Marks the object that holds the support contact on the screen; it has no state or behaviour.
#include "engine/core/Component.h"

namespace kf {

class Contact final : public engine::Component {};

}  // namespace kf
