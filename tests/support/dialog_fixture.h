// The real dialog description, loaded and set up as the program does it, in
// this process's own window on the test's X server.
#ifndef TESTS_DIALOG_FIXTURE_H
#define TESTS_DIALOG_FIXTURE_H

#include "gladeloader.h"
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Runs the main loop until `done` holds, or fails the test after `seconds`.
bool RunUntil(const std::function<bool()> &done, double seconds = 10);
// Runs the toolkit main loop with `start` as its first work; true when the
// loop ended by itself within `seconds`.
bool RunMainLoop(const std::function<void()> &start, double seconds = 10);
// Lets pending events and idle work run.
void Drain();

// The real description with each `from` replaced by its `to` (every
// occurrence), written to a new file.
std::string DescriptionVariant(const std::vector<std::pair<std::string, std::string>> &edits);

// Destroys a dialog built by SetupDialog outside a main loop: its destroy
// handler, which ends the loop, is taken off first.
void DestroyDialog(GtkWidget *window);

GtkEntry *Entry(GladeXML *builder, const char *name);
const char *EntryText(GladeXML *builder, const char *name);
std::string FocusName(GtkWidget *window);

#endif
