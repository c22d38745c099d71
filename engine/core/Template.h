#pragma once
// A template (prefab): a named recipe that builds one subtree. Scene::Instantiate runs it as often
// as needed; every instance is independent. The builder must create exactly one new child of
// `parent` (the instance's root), fill it in, and return it. Components it adds get Awake only
// when the whole build is done, so the builder can set their fields first. Main thread only.
#include <functional>
#include <string>

namespace engine {

class GameObject;

class Template {
public:
    using Builder = std::function<GameObject&(GameObject& parent)>;

    Template() = default;
    Template(std::string name, Builder build) : name_(std::move(name)), build_(std::move(build)) {}

    const std::string& Name() const { return name_; }
    bool Valid() const { return static_cast<bool>(build_); }

private:
    friend class Scene;

    std::string name_;
    Builder build_;
};

}  // namespace engine
