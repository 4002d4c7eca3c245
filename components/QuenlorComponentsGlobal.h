#pragma once
// Export macro of the control package; everything not marked stays hidden.

#include <QtCore/qglobal.h>
#include <QtCore/QThread>

#if defined(QUENLORCOMPONENTS_LIBRARY)
#define QC_EXPORT Q_DECL_EXPORT
#else
#define QC_EXPORT Q_DECL_IMPORT
#endif

// Controls live on the GUI thread only; worker threads hand values over with a
// queued call. Caught in debug builds.
#define QC_ASSERT_GUI_THREAD() Q_ASSERT_X(thread() == QThread::currentThread(), Q_FUNC_INFO, "control used off its thread")
