#pragma once
// A stand-in WebView2 for the browser tests, built as a DLL twice: as WebView2Loader.dll (the
// loader's export) and as EmbeddedBrowserWebView.dll (the runtime's entry point). Its
// environment, controller, web view and settings record every call in a log; the tests drive
// the asynchronous steps (environment and controller arriving, page messages, permission
// requests, navigations, script results) through FakeWebView2Control.

#include <windows.h>

struct FakeConfig {
    HRESULT startResult = S_OK; // returned by the create export
    bool answersWebView10 = true;
    bool answersSettings5 = true;
    bool answersController3 = true;
    HRESULT getCoreWebView2 = S_OK;
    HRESULT getSettings = S_OK;
    HRESULT openDevTools = S_OK;
    HRESULT addWebMessage = S_OK;
    HRESULT addPermission = S_OK;
    HRESULT addNavigation = S_OK;
};

struct FakeWebView2 {
    // Forgets every object, handler and log line and takes a new configuration.
    virtual void reset(const FakeConfig& config) = 0;
    // Every call so far, one line each, each line ending in a line feed.
    virtual const char* log() = 0;
    virtual void clearLog() = 0;
    // The arguments the create export was called with.
    virtual const wchar_t* userDataFolder() = 0;
    virtual const wchar_t* browserFolder() = 0; // "<null>" for none
    virtual int runtimeType() = 0;             // -2 when the loader's export was used
    virtual bool checkRunningInstance() = 0;
    virtual bool optionsGiven() = 0;

    // Hands the stored environment handler its result; returns what Invoke returned.
    virtual HRESULT completeEnvironment(HRESULT errorCode) = 0;
    virtual HRESULT completeController(HRESULT errorCode, bool nullController) = 0;
    virtual bool environmentPending() = 0;
    virtual bool controllerPending() = 0;

    // Raise the registered handlers with event arguments made from these values.
    virtual HRESULT postMessage(const wchar_t* source, const wchar_t* text, bool isString) = 0;
    virtual HRESULT requestPermission(const wchar_t* uri, INT32 kind, INT32* state) = 0;
    virtual HRESULT startNavigation(const wchar_t* uri, BOOL* cancel) = 0;
    // Completes the oldest script still running; S_FALSE when none is.
    virtual HRESULT completeScript(HRESULT errorCode, const wchar_t* resultJson) = 0;
    // The event handlers currently registered (web message, permission, navigation).
    virtual int registeredHandlers() = 0;
    // References the browser holds on the environment, controller, web view and settings.
    virtual int referencesHeld() = 0;
};

using FakeWebView2ControlFunction = FakeWebView2* (*)();
