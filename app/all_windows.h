#pragma once

void CreateAllWindows();
