/*
 * Builds one quoted command line, starts the program with its standard output in a pipe, reads
 * until the pipe ends and then fetches the exit code. Reading comes before waiting, since a full
 * pipe would block the child for ever.
 */
#include "run_program.h"

#include <windows.h>

namespace qztest {

namespace {

std::wstring widen(const std::string& text)
{
    if (text.empty())
        return {};
    // The first call only measures; the second fills a string of that length.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

// One argument quoted the way the C run-time splits a command line.
std::wstring quoted(const std::wstring& arg)
{
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote. One backslash and a quote become three
        // backslashes and a quote; elsewhere they stay as they are.
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Backslashes at the end are doubled, or the last would escape the closing quote.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

} // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args)
{
    ProgramResult result;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return result;
    // The child must inherit the write end only.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    std::wstring commandLine = quoted(widen(program));
    for (const std::string& arg : args)
        commandLine += L" " + quoted(widen(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    // The parent's copy has to go, or ReadFile would never see the end of the pipe.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return result;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        result.output.append(buffer, got);
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code))
        result.exitCode = int(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return result;
}

} // namespace qztest
