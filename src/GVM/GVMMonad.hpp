// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application state and the action context (GVM/GVMMonad/).

#include "GVM/GVMMonad/Context.hpp"
#include "GVM/GVMMonad/CopyOnWrite.hpp"
#include "GVM/GVMMonad/State.hpp"
