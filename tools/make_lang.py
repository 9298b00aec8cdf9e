#!/usr/bin/env python3
"""Writes resources/english.lang and resources/chinese.lang from the tables below.

Edit the texts here and re-run; the generated files are committed so the program does not need
Python to run.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources")

# key: (english, chinese)
RESOURCE = {
    # About box
    "100": ("About Quorvane", "关于 Quorvane"),
    # %1: the program's version, from the build.
    "1006": ("Quorvane, version %1\\nRecording and operation log companion for DMR and dPMR radios",
             "Quorvane %1 版\\nDMR 与 dPMR 对讲机录音及操作记录管理工具"),
    # Main window
    "102": ("Quorvane - Radio Recordings", "Quorvane - 对讲机录音"),
    "1000": ("File", "文件操作"),
    "1001": ("Open File", "打开文件"),
    "1002": ("Export to File", "导出到文件"),
    "1003": ("Connect Radio", "连接对讲机"),
    "1005": ("Time filter", "时间过滤"),
    "1008": ("Clear Recordings", "录音清空"),
    "1009": ("Disconnect", "断开连接"),
    "1010": ("Filter", "过滤"),
    "1014": ("Start time:", "开始时间："),
    "1015": ("End time:", "结束时间："),
    "1020": ("Call type", "呼叫类型"),
    "1022": ("Source ID", "源ID"),
    "1024": ("Refresh", "刷新"),
    "1025": ("Stop Refresh", "停止刷新"),
    "1028": ("RX/TX", "接收/发射"),
    "1030": ("Play", "播放"),
    "1032": ("Radio Information", "对讲机信息"),
    "1034": ("Model", "对讲机型号"),
    "1035": ("MCU version", "MCU版本"),
    "1037": ("Serial no.", "序列号"),
    "1039": ("Device ID", "设备ID"),
    "1041": ("Radio ID", "本机ID号码"),
    "1043": ("Destination ID", "目的ID"),
    "1045": ("Pause", "暂停"),
    "1046": ("Stop", "停止"),
    "1047": ("Playback", "播放选项"),
    "1048": ("Stop", "停止"),
    "1051": ("Select all", "全选"),
    "1052": ("Select all", "全选"),
    "1055": ("Convert to WAV", "转换为WAV"),
    # Password prompt
    "132": ("Radio Password", "对讲机密码"),
    "1053": ("Please enter the recording password", "请输入录音密码"),
    "1": ("OK", "确定"),
    "2": ("Cancel", "取消"),
    # Operation log window
    "133": ("Operation Record", "操作记录"),
    "1057": ("Operation status", "操作状态"),
    "1059": ("Operation Record", "操作记录"),
    "1060": ("Export Record Text", "导出操作记录"),
    "1061": ("Open Record Text", "打开操作记录"),
    "1062": ("RTC time filter", "RTC时间过滤"),
    "1064": ("GPS Track Replay", "GPS轨迹回放"),
    # Record display and GPS window
    "134": ("Operation Record Text", "操作记录文本"),
    "135": ("GPS Track", "GPS轨迹"),
    "1067": ("Export GPX", "导出GPX"),
    # Archive window
    "170": ("Archive", "归档"),
    "1701": ("Search the archive", "归档检索"),
    "1702": ("Time filter", "时间过滤"),
    "1703": ("Start time:", "开始时间："),
    "1706": ("End time:", "结束时间："),
    "1709": ("RX/TX", "接收/发射"),
    "1711": ("Call type", "呼叫类型"),
    "1713": ("Source ID", "源ID"),
    "1715": ("Destination ID", "目的ID"),
    "1717": ("Radio", "对讲机"),
    "1719": ("Search", "搜索"),
    "1720": ("Playback", "播放选项"),
    "1721": ("Play", "播放"),
    "1722": ("Stop", "停止"),
    "1723": ("Convert to WAV", "转换为WAV"),
    "1724": ("Select all", "全选"),
    "180": ("Docking station", "集中导出站"),
    "1801": ("Options", "选项"),
    "1802": ("Read the operation log", "读取操作记录"),
    "1803": ("Clear each radio after its export has verified", "导出校验通过后清空对讲机"),
    "1804": ("Only the radios plugged in now", "仅处理当前已插入的对讲机"),
    "1805": ("Radios at &once:", "同时处理的对讲机数(&O)："),
    "1807": ("&Start", "开始(&S)"),
    "1808": ("S&top", "停止(&T)"),
}

STRING = {
    "IDS_PROMPT": ("Quorvane", "提示"),
    "IDS_PROMPT_USBOPENFAILED": (
        "The radio could not be opened. Check that it is switched on, connected by USB and that you may use the device.",
        "无法打开对讲机。请确认对讲机已开机、USB已连接且有设备访问权限。"),
    "IDS_PROMPT_USBCOMMUNICATEFAILED": ("Communication with the radio failed.", "与对讲机通信失败。"),
    "IDS_PROMPT_USBDISCONNECTED": ("The radio was disconnected. Plug it in again, then connect.",
                                   "对讲机已断开连接。请重新插上对讲机，然后再次连接。"),
    "IDS_PROMPT_USBNOTDFUMODE": (
        "The radio is not in its USB transfer mode, and it did not switch to it when asked. Switch the radio to its USB transfer mode (see the radio's manual), then connect again.",
        "对讲机不在USB传输模式，且请求切换时未能切换。请将对讲机切换到USB传输模式（见对讲机说明书），然后再次连接。"),
    "IDS_PROMPT_USBNOALTSETTING": (
        "The radio's USB transfer interface has no alternate setting %1 (it offers %2), which the program talks to the radio on: this radio is not one it knows.",
        "对讲机的USB传输接口没有备用设置 %1（只提供 %2），而程序要通过该设置与对讲机通信：程序不支持这种对讲机。"),
    "IDS_PROMPT_ERASESENT": ("The erase command was sent to the radio; connect again to see what it holds.",
                             "清除命令已发送到对讲机；请重新连接，查看对讲机中现有的内容。"),
    "IDS_PROMPT_NOTINTIME": ("The radio is not answering in time. Connect again; if that does not help, unplug it and plug it in again.",
                             "对讲机未能及时应答。请重新连接；如仍无效，请拔下对讲机后重新插上。"),
    "IDS_PROMPT_CONNECTING": ("Connecting to the radio", "正在连接对讲机"),
    "IDS_PROMPT_CLEARING": ("Clearing the recordings", "正在清除录音"),
    "IDS_PROMPT_ERRORPASSWORD": ("Wrong password.", "密码错误。"),
    "IDS_PROMPT_LINKSUCC": ("The radio is connected.", "对讲机连接成功。"),
    "IDS_PROMPT_READSUCC": ("Export finished.", "导出完成。"),
    "IDS_PROMPT_DAMAGEDCHAIN": (
        "%1 cluster chain(s) on the radio are damaged (they loop or are longer than the data area); those recordings were saved as far as the chain is sound.",
        "对讲机上有 %1 条簇链已损坏（循环或超出数据区）；相关录音已按完好部分保存。"),
    "IDS_PROMPT_READFAILED": ("Reading from the radio failed.", "读取对讲机数据失败。"),
    "IDS_PROMPT_WRITEFAILED": ("Saving to disk failed; the export was stopped.",
                               "保存到磁盘失败，导出已停止。"),
    "IDS_PROMPT_LOGWRITEFAILED": ("The log file could not be saved; the records read are listed.", "无法保存日志文件；已读取的记录仍显示在列表中。"),
    "IDS_PROMPT_LOGMOVED": ("The log file that was there could not be used (%1); it was moved to %2 and a new one was started.", "原有的日志文件无法使用（%1）；已将其移至 %2，并新建了日志文件。"),
    "IDS_PROMPT_LOGDAMAGED": ("%1 day(s) of the log have a damaged cluster chain (it loops or holds more than the log can); their records were read as far as the chain is sound.", "日志中有 %1 天的簇链已损坏（循环或超出日志容量）；这些天的记录已按完好部分读取。"),
    "IDS_PROMPT_LOGRECORDBYRECORD": ("The radio did not answer block reads of its log; it was read record by record from there on.", "对讲机不响应操作记录的整块读取；此后已改为逐条读取。"),
    "IDS_PROMPT_LOGDAYINCOMPLETE": ("A read of this day was stopped or failed: only the records it reached are listed.", "该日的读取曾被停止或失败：仅列出已读取到的记录。"),
    "IDS_PROMPT_LOGERASED": ("%1 erased record(s) on the radio were skipped.", "已跳过对讲机上 %1 条已擦除的记录。"),
    "IDS_PROMPT_LOGREADING": ("Reading day %1 of %2 (%3), %4 records read", "正在读取第 %1 天，共 %2 天（%3），已读取 %4 条记录"),
    "IDS_PROMPT_LOGOPENFAILED": ("The log file could not be opened:", "无法打开日志文件："),
    "IDS_PROMPT_NOTLOGFILE": ("This is not an operation log file:", "该文件不是操作日志文件："),
    "IDS_PROMPT_OUTPUT": ("Exporting", "正在导出"),
    "IDS_PROMPT_EXPORTPROGRESS": ("Exporting… %1 of %2 days, %3 recordings", "正在导出… 第 %1/%2 天，已保存 %3 条录音"),
    "IDS_PROMPT_EXPORTSTOPPED": ("The export was stopped: %1 of %2 recordings saved.", "导出已停止：已保存 %1/%2 条录音。"),
    # Desktop notifications of long work that ended while the window was not in front.
    "IDS_NOTIFY_CONVERTFAILED": ("The conversion to WAV ended without converting every recording.", "WAV 转换已结束，但未能转换全部录音。"),
    "IDS_NOTIFY_LOGREAD": ("The operation log has been read.", "操作记录已读取完毕。"),
    "IDS_NOTIFY_LOGREADFAILED": ("The operation log read has ended before every day was read.", "操作记录读取已结束，但未能读取全部日期。"),
    # About box: %1 where exports, WAV files and logs go, %2 the settings file.
    # %1: the address of the licence's text, shown as a link.
    "IDS_ABOUT_LICENCE": ("Free software under the GNU General Public License, version 3 or later; it comes with no warranty. The licence: %1",
                          "本软件为自由软件，依据 GNU 通用公共许可证第 3 版或（由您选择）任何更新版本发布，不提供任何担保。许可证全文：%1"),
    # What a screen reader calls the pickers of a time range and the lists.
    "IDS_ACCESS_STARTDATE": ("Start date", "开始日期"),
    "IDS_ACCESS_STARTTIME": ("Start time", "开始时间"),
    "IDS_ACCESS_ENDDATE": ("End date", "结束日期"),
    "IDS_ACCESS_ENDTIME": ("End time", "结束时间"),
    "IDS_ACCESS_RECORDINGS": ("Recordings", "录音列表"),
    "IDS_ACCESS_LOGRECORDS": ("Operation records", "操作记录列表"),
    "IDS_ABOUT_FOLDERS": ("Exports, WAV files and logs: %1\\nSettings: %2", "导出、WAV 文件和记录：%1\\n设置：%2"),
    "IDS_PROMPT_KEPTCATALOGUE": ("The earlier catalogue was kept as %1: it lists %2 recordings that no other catalogue lists.", "之前的目录文件已另存为 %1：其中有 %2 条录音是其他目录文件都没有列出的。"),
    "IDS_PROMPT_NOFOLDERTICKED": ("No folder is ticked (or the radio has none): nothing was exported.", "没有勾选任何文件夹（或对讲机上没有文件夹）：未导出任何内容。"),
    "IDS_PROMPT_EXPORTRUNNING": ("This radio is already being exported into this program directory; nothing was exported.", "该对讲机已在向此程序目录导出；本次未导出任何内容。"),
    "IDS_PROMPT_CONVERT": ("Converting", "正在转换"),
    "IDS_PROMPT_CONVERTCOUNT": ("Converting %1 of %2 (%3%)", "正在转换 %1/%2（%3%）"),
    "IDS_PROMPT_DELETERECORD": ("Delete every recording on the radio? This cannot be undone: export the "
                                "recordings first if you want to keep them.",
                                "确定要清空对讲机上的全部录音吗？清空后无法恢复，如需保留请先导出录音。"),
    "IDS_PROMPT_DELETEFAILED": ("Clearing the recordings failed.", "录音清空失败。"),
    "IDS_PROMPT_DELETESUCC": ("All recordings were cleared.", "录音已全部清空。"),
    "IDS_PROMPT_PLAY": ("Playing", "正在播放"),
    "IDS_PROMPT_PLAYED": ("Played", "已播放"),
    "IDS_PROMPT_PAUSE": ("Paused", "已暂停"),
    # The play state of a recording that Stop cut short.
    "IDS_PROMPT_PLAYSTOPPED": ("Stopped", "已停止"),
    "IDS_PROMPT_DATAPROCESSING": ("Processing", "数据处理中"),
    "IDS_PROMPT_DECODEPERCENT": ("Processing %1%", "数据处理中 %1%"),
    "IDS_PROMPT_PLAYFAILED": ("Playback on the radio failed.", "对讲机播放失败。"),
    "IDS_PROMPT_CURANALOG": ("The radio is in analog mode and cannot play recordings.",
                             "对讲机当前为模拟模式，无法播放录音。"),
    "IDS_PROMPT_PAUSEFAILED": ("Pausing failed.", "暂停失败。"),
    "IDS_PROMPT_STOPFAILED": ("Stopping failed.", "停止失败。"),
    "IDS_PROMPT_PLAYWAVEFAILED": ("The sound card could not play the recording.", "声卡无法播放该录音。"),
    "IDS_PROMPT_DECODEFAILED": ("The recording could not be decoded for playback.", "录音无法解码播放。"),
    "IDS_PROMPT_CONVERTFAILED": ("The recording could not be converted to WAV.", "录音无法转换为 WAV 文件。"),
    "IDS_PROMPT_CONVERTSUCC": ("Conversion finished.", "转换完成。"),
    "IDS_PROMPT_VOCODERFAILED": ("These vocoders failed; their recordings were decoded on the others:",
                                 "以下声码器出错，其录音已改由其他声码器解码："),
    "IDS_PROMPT_NOPLAYROW": ("No recording is ticked: tick the recordings to play in the list first.",
                             "没有勾选录音：请先在列表中勾选要播放的录音。"),
    "IDS_PROMPT_NOCONVERTROW": ("No recording is ticked: tick the recordings to convert to WAV in the list first.",
                                "没有勾选录音：请先在列表中勾选要转换为 WAV 的录音。"),
    "IDS_PROMPT_NODEVICEID": ("No radio is known for these recordings: open a .qvx file or export from the radio first.",
                              "不知道这些录音来自哪台对讲机：请先打开 .qvx 文件或从对讲机导出。"),
    "IDS_PROMPT_CONVERTED": ("Converted", "已转换"),
    "IDS_PROMPT_NOTCONVERTED": ("Not converted", "未转换"),
    "IDS_PROMPT_VIEWPATH": ("Show file", "查看文件"),
    "IDS_PROMPT_SELECTDATE": ("Date", "日期"),
    "IDS_PROMPT_QVXFILES": ("Catalogue files", "录音目录文件"),
    # %1: the file that was chosen.
    "IDS_PROMPT_NOTCATALOGUE": ("%1 is not a catalogue file (.qvx) that an export wrote: it was not opened, and the lists are as they were.",
                                "%1 不是导出生成的录音目录文件（.qvx）：未打开该文件，列表保持不变。"),
    "IDS_PROMPT_TXTFILES": ("Text files", "文本文件"),
    "IDS_PROMPT_GPXFILES": ("GPX tracks", "GPX 轨迹文件"),
    "IDS_PROMPT_NOHELP": ("The user manual was not found:", "找不到用户手册："),
    "IDS_NONE": ("None", "无"),
    "IDS_GPSTIME": ("GPS time", "GPS时间"),
    "IDS_LONGITUDE": ("Longitude", "经度"),
    "IDS_LATITUDE": ("Latitude", "纬度"),
    # A line of a map marker: %1 one of the three labels above, %2 its value.
    "IDS_GPS_FIELD": ("%1: %2", "%1：%2"),
    "IDS_MAP_OFFLINE": ("The map cannot be loaded: its map service cannot be reached. Check the network connection and open the GPS track again.",
                        "无法加载地图：无法连接地图服务。请检查网络连接后重新打开GPS轨迹。"),
    # %1: how many positions, %2: the file.
    "IDS_PROMPT_GPXWRITTEN": ("%1 positions were written to %2.", "已将 %1 个位置写入 %2。"),
    "IDS_PROMPT_GPXFAILED": ("The GPX file could not be written.", "无法写入GPX文件。"),
    "IDS_PROMPT_NOGPSROW": ("None of the ticked records has a GPS position: tick records with a longitude and latitude to replay their track.",
                            "勾选的记录中没有GPS位置：请勾选带有经度和纬度的记录后再回放轨迹。"),
    "IDS_PROMPT_LOGNOTCONNECTED": ("Connect the radio first: Export to File reads the operation log from the connected radio.",
                                   "请先连接对讲机：“导出到文件”从已连接的对讲机读取操作记录。"),
    "IDS_PROMPT_REPORTFAILED": ("The operation record text could not be written.", "无法写入操作记录文本。"),
    # Windows: closing or switching the language while work runs; %1 one of the IDS_TASK_ texts.
    "IDS_PROMPT_CLOSEBUSY": ("%1 is still running. Stop it and close the window?",
                             "%1仍在进行。要停止并关闭窗口吗？"),
    "IDS_PROMPT_SWITCHBUSY": ("%1 is still running. Stop it and switch the language? The program restarts.",
                              "%1仍在进行。要停止并切换语言吗？程序将重新启动。"),
    "IDS_TASK_EXPORT": ("The export", "导出"),
    "IDS_TASK_CONVERT": ("The conversion to WAV", "WAV 转换"),
    "IDS_TASK_PLAY": ("The playback", "播放"),
    "IDS_TASK_OPEN": ("Opening the catalogue", "打开目录文件"),
    "IDS_TASK_REFRESH": ("The refresh", "刷新"),
    "IDS_TASK_LOGREAD": ("Reading the operation log", "读取操作记录"),
    "IDS_TASK_LOGOPEN": ("Opening the log file", "打开日志文件"),
    "IDS_TASK_TEXTEXPORT": ("Writing the record text", "写入操作记录文本"),
    "IDS_TASK_TEXTOPEN": ("Reading the record text", "读取操作记录文本"),
    # %1 days, %2 records, %3 the log file.
    # %1: records, %2: days, %3: the log file.
    "IDS_PROMPT_LOGREADDONE": ("Export finished: %1 records of %2 day(s) saved in %3.",
                               "导出完成：%2 天共 %1 条记录已保存到 %3。"),
    "IDS_PROMPT_LOGSTOPPED": ("The read was stopped: %1 day(s), %2 records saved in %3.",
                              "读取已停止：已保存 %1 天、%2 条记录，保存在 %3。"),
    "IDS_PROMPT_REPORTOVERLOG": ("%1 is an operation log file. The record text is not written over it: choose another file name.",
                                 "%1 是操作日志文件，操作记录文本不会覆盖它：请选择其他文件名。"),
    "IDS_PROMPT_REPORTTICKED": ("%1 ticked records were written to %2.", "已将 %1 条勾选的记录写入 %2。"),
    "IDS_PROMPT_REPORTALL": ("No record was ticked, so all %1 listed records were written to %2.",
                             "没有勾选记录，因此已将列表中全部 %1 条记录写入 %2。"),
    # The OpenStreetMap page without its tiles: the track is drawn all the same.
    "IDS_MAP_NOTILES": ("The map tiles cannot be loaded: the tile service cannot be reached. The track is shown without the map.",
                        "无法加载地图图块：无法连接图块服务。轨迹仍已显示，但没有底图。"),
    # %1 calls run so far, %2 all calls of the track.
    "IDS_MAP_DRAWING": ("Drawing the track: %1 of %2", "正在绘制轨迹：%1/%2"),
    # %1: the file's path.
    "IDS_PROMPT_NOVIEWER": ("No program could open the user manual: %1", "没有程序能打开用户手册：%1"),
    "IDS_PROMPT_NOFILEMANAGER": ("No file manager could show the file: %1", "没有文件管理器能显示该文件：%1"),
    "IDS_PROMPT_SHOWFOLDER": ("Show Folder", "打开文件夹"),
    # %1 recordings, %2 days, %3 their size, %4 the folder.
    "IDS_PROMPT_EXPORTDONE": ("Export finished: %1 recordings of %2 day(s), %3, saved in %4.",
                              "导出完成：%2 天共 %1 条录音，%3，保存在 %4。"),
    # %1 recordings, %2 the WAV files' size, %3 the folder.
    "IDS_PROMPT_CONVERTDONE": ("Conversion finished: %1 recordings converted to WAV, %2, in %3.",
                               "转换完成：%1 条录音已转换为 WAV，%2，保存在 %3。"),
    "IDS_PROMPT_NOTICKEDROW": ("No record is ticked: tick the records whose GPS track you want to replay.",
                               "没有勾选记录：请勾选要回放GPS轨迹的记录。"),
    "IDS_PROMPT_ARCHIVEPENDING": ("The recordings are saved, but the archive could not index them now; they are added the next time the archive is opened.",
                                  "录音已保存，但归档暂时无法登记；将在下次打开归档时补登。"),
    "IDS_PROMPT_ARCHIVECAUGHTUP": ("Earlier exports that the archive could not take at the time are in it now.",
                                   "之前未能登记到归档的导出现已补登。"),
    "IDS_ARCHIVE_RADIO": ("Radio", "对讲机"),
    # %1: how many rows the list holds so far.
    "IDS_ARCHIVE_MORE": ("%1 recordings listed, more as you scroll", "已列出 %1 条录音，滚动时继续读取"),
    "IDS_ARCHIVE_ALL": ("%1 recordings", "共 %1 条录音"),
    "IDS_ARCHIVE_FAILED": ("The archive cannot be used.", "无法使用归档。"),
    "IDS_ARCHIVE_ONERADIO": ("The ticked recordings are of several radios: tick the recordings of one radio to play them.",
                             "勾选的录音来自多台对讲机：请只勾选一台对讲机的录音后再播放。"),
    "IDS_DOCK_IDLE": ("Press Start: every radio plugged in is exported, verified and, as the options say, cleared.",
                      "按“开始”：每台插入的对讲机都会被导出、校验，并按选项清空。"),
    "IDS_DOCK_WAITING": ("Docking: waiting for radios to be plugged in.", "正在集中导出：等待插入对讲机。"),
    "IDS_DOCK_PASSWORDSREFUSED": ("The passwords file %1 is not used: %2", "未使用密码文件 %1：%2"),
    "IDS_DOCK_STOPPING": ("Stopping: each radio in progress ends as a Stop ends its export.",
                          "正在停止：处理中的对讲机像停止导出一样结束。"),
    "IDS_DOCK_STOPPED": ("Stopped.", "已停止。"),
    "IDS_DOCK_ALLDONE": ("Every radio that was plugged in was docked.", "所有已插入的对讲机均已处理完毕。"),
    "IDS_DOCK_NOTALLDONE": ("Not every radio could be docked: see the last results.",
                            "部分对讲机未能处理完毕：请查看最近结果。"),
    "IDS_DOCK_CONNECTED": ("Connected", "已连接"),
    "IDS_DOCK_EXPORTING": ("Exporting", "正在导出"),
    "IDS_DOCK_VERIFIED": ("Verified", "已校验"),
    "IDS_DOCK_LOGREAD": ("Log read", "已读取操作记录"),
    "IDS_DOCK_CLEARED": ("Cleared", "已清空"),
    "IDS_DOCK_DONE": ("Done", "完成"),
    "IDS_DOCK_FAILED": ("Failed", "失败"),
    "IDS_DOCK_STOPPEDRADIO": ("Stopped", "已停止"),
    "IDS_DOCK_LEFT": ("Pulled out", "已拔出"),
    "IDS_DOCK_RESULT_VERIFIED": ("%1 recordings verified", "已校验 %1 条录音"),
    "IDS_DOCK_RESULT_DONE": ("%1 recordings, %2 read from the radio", "共 %1 条录音，其中 %2 条从对讲机读取"),
    "IDS_DOCK_RESULT_STOPPED": ("%1 of %2 recordings saved", "已保存 %1/%2 条录音"),
}

MENU = {
    "FILE": ("&File", "文件(&F)"),
    "PROGRAM": ("&Radio", "对讲机(&R)"),
    "WINDOW": ("&Window", "窗口(&W)"),
    "PLAY": ("&Play", "播放(&L)"),
    "OPERATION": ("&Operation Record", "操作记录(&O)"),
    "SETTINGS": ("&Settings", "设置(&S)"),
    "HELP": ("&Help", "帮助(&H)"),
    "FILE_OPEN": ("&Open...", "打开(&O)..."),
    "FILE_ARCHIVE": ("&Archive...", "归档(&A)..."),
    "FILE_EXIT": ("E&xit", "退出(&X)"),
    "PROGRAM_LINKRADIO": ("&Connect Radio", "连接对讲机(&C)"),
    "PROGRAM_OUTPUTTOFILE": ("&Export to File", "导出到文件(&E)"),
    "PROGRAM_EXITRADIO": ("&Disconnect", "断开连接(&D)"),
    "PROGRAM_DELETERECORD": ("C&lear Recordings", "录音清空(&L)"),
    "PROGRAM_DOCKING": ("Doc&king Station...", "集中导出站(&K)..."),
    "WINDOW_UPDATE": ("&Refresh", "刷新(&R)"),
    "WINDOW_STOPUPDATE": ("&Stop Refresh", "停止刷新(&S)"),
    "WINDOW_LANGUAGE": ("中文 (Chinese)", "English (英文)"),
    "PLAY_PLAY": ("&Play", "播放(&P)"),
    "PLAY_PAUSE": ("P&ause", "暂停(&A)"),
    "PLAY_STOP": ("&Stop", "停止(&S)"),
    "PLAY_TOWAV": ("&Convert to WAV", "转换为WAV(&C)"),
    "OPERATION_RECORD": ("&Operation Record...", "操作记录(&O)..."),
    "HELP_ABOUT": ("&About Quorvane...", "关于(&A)..."),
    "HELP_HELP": ("&Help", "帮助(&H)"),
}

LISTS = {
    "CallType": [("Private Call", "个呼"), ("Group Call", "组呼"), ("All Call", "全呼"),
                 ("Emergency Call", "紧急呼叫"), ("Broadcast Call", "广播呼叫")],
    "RXTX": [("Receive", "接收"), ("Transmit", "发射")],
    "DockList": [("Device ID", "设备ID"), ("Model", "型号"), ("State", "状态"), ("Progress", "进度"),
                 ("Last result", "最近结果")],
    "PlayType": [("Play on radio", "对讲机播放"), ("Play on PC", "电脑播放")],
    "ListText": [("No.", "序号"), ("Date", "日期"), ("Text", "文本"), ("Time", "时间"),
                 ("Duration (s)", "时长(秒)"), ("RX/TX", "接收/发射"), ("Call Type", "呼叫类型"),
                 ("Destination ID", "目的ID"), ("Source ID", "源ID"), ("Status", "播放状态"),
                 ("WAV", "WAV状态"), ("Location", "位置")],
    "OperationStatus": [("Unknown", "未知"), ("Power on", "开机"), ("Power off", "关机"),
                        ("Knob turned", "旋钮切换"), ("Volume changed", "音量调节"),
                        ("Clock set", "时钟设置"), ("Battery report", "电量报告"),
                        ("GPS report", "GPS定位"), ("Call operation", "呼叫操作"),
                        ("Emergency alarm", "紧急报警")],
    "OperationRecord": [("No.", "序号"), ("Date", "日期"), ("RTC Time", "RTC时间"),
                        ("Status", "操作状态"), ("GPS Time", "GPS时间"), ("Knob", "旋钮位置"),
                        ("Call", "呼叫操作"), ("Volume", "音量"), ("Battery", "电量"),
                        ("Longitude", "经度"), ("Latitude", "纬度"), ("Height", "高度"),
                        ("Old Volume", "原音量"), ("Old Knob", "原旋钮位置"),
                        ("Old RTC Time", "原RTC时间")],
    "CallOperation": [("Unknown", "未知"), ("Call started", "发起呼叫"), ("Call received", "接收呼叫"),
                      ("Call ended", "呼叫结束"), ("Call rejected", "拒接呼叫"),
                      ("Call missed", "未接呼叫")],
    "Battery": [("Empty", "电量耗尽"), ("Low", "电量低"), ("Half", "电量中"), ("High", "电量高"),
                ("Full", "电量满"), ("Unknown", "未知")],
}


def write(lang, idx):
    lines = [f"; Quorvane language file ({lang}). Generated by tools/make_lang.py.", ""]

    def section(name, items):
        lines.append(f"[{name}]")
        for key, texts in items:
            lines.append(f"{key}={texts[idx]}")
        lines.append("")

    section("Resource", RESOURCE.items())
    section("String", STRING.items())
    section("MENU", MENU.items())
    for name, entries in LISTS.items():
        section(name, [(str(i), t) for i, t in enumerate(entries)])
    with open(os.path.join(OUT, f"{lang}.lang"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))


write("english", 0)
write("chinese", 1)
