// The small prompts every dialogue shares: texts in both colour schemes, the scene
// break and the Enter pause.
#pragma once

// A text in its two colour schemes; Say prints the one ColorScheme selects.
struct SchemeText {
  const char* def;
  const char* tnw;
};
const char* Pick(const SchemeText& text);  // the form for the caller's scheme
// KitPrintf of the form Pick selects. A template rather than C varargs because
// va_start on a reference parameter is undefined; arguments must be printf's.
void SayFormat(const char* format, ...);
template <typename... Args>
void Say(const SchemeText& text, Args... arguments) {
  SayFormat(Pick(text), arguments...);
}

// Ends the current screen and clears it, closing a RIP scene.
void SceneBreak();
// Prints the Enter prompt and waits for CR or LF.
void PressEnterPause();
// Prints text as it is (not as a format), then PressEnterPause. A scheme text
// goes through Pick first.
void Tell(const char* text);
