#pragma once
// Setting and clearing environment variables in tests.

#include <optional>
#include <string>

std::optional<std::string> readEnvironment(const char* name);
void setEnvironment(const char* name, const std::string& value);
void unsetEnvironment(const char* name);
