#!/usr/bin/env python3
"""Checks the link interface of libvarbridge from its dynamic section and symbol table: the
soname, the libraries it needs, that it exports the bridge's classes, entry points and two
globals and nothing else, and that the symbols the GUI programs link against are all there.

usage: check_exports.py --readelf READELF LIBRARY
"""

import argparse
import re
import subprocess
import sys

SONAME = "libvarbridge.so.1.0"

# The C and C++ runtimes, and the sanitizer runtimes of an instrumented build.
NEEDED = re.compile(r"^(libc|libm|libstdc\+\+|libgcc_s|ld-linux[-\w]*|libasan|libubsan)\.so(\.\d+)*$")

GLOBALS = {"backendErrorMessage(char const*, ...)", "gBoolTypeDefaultDeploy"}

PROCESS_CONTROL = {
    "Backend::setStdErrorOutput",
    "Backend::initCommandControl",
    "Backend::initDone",
    "Backend::exitCommandControl",
    "Backend::configProcess",
    "Backend::waitForService",
    "Backend::exitCode",
}

PREFIXES = ("vtable for ", "typeinfo for ", "typeinfo name for ", "non-virtual thunk to ")

# What the GUI programs take from the library: their own virtual tables and the generated
# variable table refer to these.
REQUIRED = [
    "Backend::Variable::Subject::Subject()",
    "Backend::Variable::Subject::attach(Engine::Observer* const*, unsigned int)",
    "Backend::Variable::Subject::notify()",
    "Backend::Variable::Subject::setCallback(void (*)())",
    "Backend::Variable::Subject::reset()",
    "Backend::Variable::Subject::empty() const",
    "Backend::Variable::NameProvider::setName(char const*)",
    "Backend::Variable::NameProvider::setLocal(bool)",
    "Backend::Variable::Access<int>::Access()",
    "Backend::Variable::Access<int>::setValueAccess(int)",
    "Backend::Variable::Access<int>::syncData(bool)",
    "Backend::Variable::Access<char const*>::getValueAccess(char const*&) const",
    "Backend::Variable::internal::Base<char const*, Backend::Variable::Access<char const*> >"
    "::configStorage(char const*, unsigned int)",
    "Backend::Variable::StaticValue<int>::StaticValue(int const&)",
    "Backend::Variable::StaticValue<float>::StaticValue(float const&)",
    "Backend::Variable::HostValue<char const*>::HostValue(Backend::Variable::IReadAccess<char const*> const*, "
    "char const*, unsigned int)",
    "Backend::Variable::LimitConfig<int>::LimitConfig()",
    "Backend::Variable::LimitConfig<int>::configLimits(Backend::Variable::IReadAccess<int> const*, "
    "Backend::Variable::IReadAccess<int> const*)",
    "Backend::Variable::LimitConfig<float>::configLimits(Backend::Variable::IReadAccess<float> const*, "
    "Backend::Variable::IReadAccess<float> const*)",
    "Backend::Variable::LimitConfig<int>::getLimits(int&, int&) const",
    "Backend::Variable::Flag<bool>::Flag()",
    "Backend::Variable::Scalar<int>::Scalar()",
    "Backend::Variable::Scalar<float>::Scalar()",
    "Backend::Variable::Scalar<long long>::increment(long long, bool)",
    "Backend::Variable::Scalar<double>::increment(double, bool)",
    "Backend::Variable::String<char const*>::String()",
    "Backend::Variable::AlternativeFlagOrder::AlternativeFlagOrder()",
    "Backend::Variable::ReadAttributeType<unsigned char*>::testBit(unsigned int, bool&) const",
    "Backend::Variable::AvailableFlag::configAvailableVariables(Backend::Variable::IReadAccess<unsigned char*> const*, "
    "unsigned char, Backend::Variable::AvailableFlag::FlagType)",
    "Backend::Variable::AvailableFlag::configAvailableVariableCaches(unsigned char*, unsigned char*, unsigned char, "
    "Backend::Variable::AvailableFlag::FlagType)",
    "Backend::Variable::AvailableFlag::configAvailableBitOffsets(unsigned int const*, unsigned char, "
    "Backend::Variable::AvailableFlag::FlagType)",
    "Backend::Variable::Enum<int>::setTextKey(int)",
    "Backend::Variable::Enum<int>::syncData(bool)",
    "Backend::Variable::Enum<int>::isNotSetable(int) const",
    "Backend::Variable::EnumType<int, (Backend::Variable::OpMode)1>::EnumType("
    "Backend::Variable::EnumType<int, (Backend::Variable::OpMode)1>::EnumValue const*, unsigned int)",
    "Backend::Variable::Array::Array(unsigned int, unsigned int, Backend::Variable::Array::ArrayType const&)",
    "Backend::Variable::Array::Availability::configAvailableVariables(Backend::Variable::IReadAccess<unsigned char*> const*, "
    "unsigned int, Backend::Variable::AvailableFlag::FlagType)",
    "Backend::Variable::Array::Availability::configAvailableVariableCaches(unsigned char*, unsigned char*, unsigned int, "
    "Backend::Variable::AvailableFlag::FlagType)",
    "Backend::Variable::Array::configCounter(Backend::Variable::IReadAccess<unsigned int> const*)",
    "Backend::Variable::Array::syncData(bool)",
    "Backend::Variable::Array::isSync() const",
    "Backend::Variable::Array::notifyObserver()",
    "Backend::Variable::Array::rowDimension() const",
    "Backend::Var<int>* Backend::Variable::Array::getVariable<int>(unsigned int, unsigned int) const",
    "Backend::Var<float>* Backend::Variable::Array::getVariable<float>(unsigned int, unsigned int) const",
    "Backend::Var<char const*>* Backend::Variable::Array::getVariable<char const*>(unsigned int, unsigned int) const",
    "typeinfo for Backend::Variable::Array",
    "vtable for Backend::Variable::Array",
    "vtable for Backend::Variable::Flag<bool>",
    "vtable for Backend::Variable::Scalar<int>",
    "vtable for Backend::Variable::Scalar<float>",
    "vtable for Backend::Variable::String<char const*>",
    "vtable for Backend::Variable::Enum<int>",
    "vtable for Backend::Variable::Enum<float>",
    "vtable for Backend::Variable::EnumType<int, (Backend::Variable::OpMode)1>",
    "vtable for Backend::Variable::StaticValue<int>",
    "vtable for Backend::Variable::BoolType<(Backend::Variable::OpMode)0>",
    "vtable for Backend::Variable::BoolType<(Backend::Variable::OpMode)1>",
    "typeinfo for Backend::Variable::IEnumType<int>",
    "typeinfo for Backend::Variable::IBoolType",
    # The engine's interfaces are secondary bases: their slots are served through thunks.
    "non-virtual thunk to Backend::Variable::Scalar<int>::setValue(int)",
    "non-virtual thunk to Backend::Variable::Enum<int>::increment(int, bool)",
    "non-virtual thunk to Backend::Variable::Array::name() const",
    "backendErrorMessage(char const*, ...)",
    "gBoolTypeDefaultDeploy",
    "Backend::setStdErrorOutput(bool)",
    "Backend::initCommandControl()",
    "Backend::initDone()",
    "Backend::exitCommandControl()",
    "Backend::configProcess(char const*, unsigned int, unsigned int)",
    "Backend::waitForService()",
    "Backend::exitCode()",
    "Backend::Command::Command(BackendLibrary::CommandExecutor const*, void (*)())",
    "Backend::Command::executeImpl()",
]


def readelf(tool, *args):
    return subprocess.run([tool, "-W", *args], check=True, capture_output=True, text=True).stdout


def outside_templates(text):
    """The positions and characters of text that lie outside template arguments."""
    depth = 0
    for i, ch in enumerate(text):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif depth == 0:
            yield i, ch


def qualified_name(symbol):
    """The function or object a demangled symbol names: what precedes its parameter list, without
    the return type that template functions carry."""
    end = next((i for i, ch in outside_templates(symbol) if ch == "("), len(symbol))
    head = symbol[:end]
    start = max((i + 1 for i, ch in outside_templates(head) if ch == " "), default=0)
    return head[start:]


def allowed(symbol):
    if symbol in GLOBALS:
        return True
    for prefix in PREFIXES:
        if symbol.startswith(prefix):
            return qualified_name(symbol[len(prefix):]).startswith("Backend::Variable::")
    name = qualified_name(symbol)
    if re.match(r"^Backend::Variable::Enum<[^>]*>::Enum$", name):
        # Enumerations are constructed by the program from the header.
        return False
    return name.startswith("Backend::Variable::") or name.startswith("Backend::Command::") or name in PROCESS_CONTROL


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("library")
    options = parser.parse_args()
    problems = []

    dynamic = readelf(options.readelf, "--dynamic", options.library)
    sonames = re.findall(r"\(SONAME\)\s+Library soname: \[(.*)\]", dynamic)
    if sonames != [SONAME]:
        problems.append(f"soname is {sonames}, not {SONAME}")
    for needed in re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dynamic):
        if not NEEDED.match(needed):
            problems.append(f"needs {needed}")

    exported = set()
    for line in readelf(options.readelf, "--demangle", "--dyn-syms", options.library).splitlines():
        fields = line.split(None, 7)
        if len(fields) < 8 or not fields[0].endswith(":"):
            continue
        _, _, _, kind, bind, visibility, section, name = fields
        if section == "UND" or bind == "LOCAL" or visibility != "DEFAULT":
            continue
        name = re.sub(r"@{1,2}\S+( \(\d+\))?$", "", name)
        if section == "ABS" and kind == "OBJECT" and name.startswith("VARBRIDGE_"):
            continue
        # The version node and the sanitizers' own bookkeeping of an instrumented build.
        if name.startswith(("VARBRIDGE_", "__asan", "__odr_asan", "__ubsan", "__sanitizer")):
            continue
        exported.add(name)
        if not allowed(name):
            problems.append(f"exports {name}")

    for name in REQUIRED:
        if name not in exported:
            problems.append(f"does not export {name}")

    for problem in problems:
        print(f"{options.library}: {problem}")
    if not problems:
        print(f"{options.library}: {len(exported)} symbols, all of the bridge's interface")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
