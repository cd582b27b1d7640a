#include "platform/android/secure_setting.h"

#include <SDL_system.h>
#include <jni.h>

namespace px::android {
namespace {

// Clears a pending Java exception; true when there was one.
bool thrown(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

// A local reference deleted when it goes: the game's thread is native and never returns to
// Java, so its local references would otherwise pile up for the life of the app.
class Local {
 public:
  Local(JNIEnv* env, jobject ref) : env_(env), ref_(ref) {}
  ~Local() {
    if (ref_) env_->DeleteLocalRef(ref_);
  }
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;
  jobject get() const { return ref_; }
  jclass cls() const { return static_cast<jclass>(ref_); }

 private:
  JNIEnv* env_;
  jobject ref_;
};

}  // namespace

std::optional<std::string> secureSetting(const char* name) {
  auto* env = static_cast<JNIEnv*>(SDL_AndroidGetJNIEnv());
  if (!env) return std::nullopt;
  const Local activity(env, static_cast<jobject>(SDL_AndroidGetActivity()));
  if (!activity.get()) return std::nullopt;

  const Local activityClass(env, env->GetObjectClass(activity.get()));
  const jmethodID getContentResolver =
      env->GetMethodID(activityClass.cls(), "getContentResolver", "()Landroid/content/ContentResolver;");
  if (thrown(env) || !getContentResolver) return std::nullopt;
  const Local resolver(env, env->CallObjectMethod(activity.get(), getContentResolver));
  if (thrown(env) || !resolver.get()) return std::nullopt;

  // A framework class: the system class loader of a native thread finds it.
  const Local secure(env, env->FindClass("android/provider/Settings$Secure"));
  if (thrown(env) || !secure.get()) return std::nullopt;
  const jmethodID getString = env->GetStaticMethodID(
      secure.cls(), "getString", "(Landroid/content/ContentResolver;Ljava/lang/String;)Ljava/lang/String;");
  if (thrown(env) || !getString) return std::nullopt;
  const Local key(env, env->NewStringUTF(name));
  if (thrown(env) || !key.get()) return std::nullopt;
  const Local value(env, env->CallStaticObjectMethod(secure.cls(), getString, resolver.get(), key.get()));
  if (thrown(env) || !value.get()) return std::nullopt;

  const auto text = static_cast<jstring>(value.get());
  const char* chars = env->GetStringUTFChars(text, nullptr);
  if (!chars) {
    thrown(env);
    return std::nullopt;
  }
  std::string out(chars);
  env->ReleaseStringUTFChars(text, chars);
  return out;
}

}  // namespace px::android
