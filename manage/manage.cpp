#include "manage/manage.h"
