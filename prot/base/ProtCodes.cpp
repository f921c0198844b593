/*
 * Holds the fixed tables for response codes, error sources, currencies, protocol steps and
 * operations, and searches them row by row, handing out pointers to a row or to one of its
 * strings. Two more tables start empty and are supplied by a caller through a register function; a
 * mutex guards each of them. What a miss yields differs between the functions: null, a default row
 * or a default text, so a caller must know which one it uses. Pointers into the fixed tables stay
 * valid for the whole run, while those into a registered table last only as long as the array that
 * the caller registered.
 */
#include "prot/base/ProtCodes.h"

#include <cstring>
#include <mutex>

namespace prot::base {

using String = basalt::base::string_new<char>;

namespace {

// The response codes in their fixed order, then the end row.
const StRespCode s_arrRespCodes[] = {
    {0, "OK", "OK", "RC_SV_OK"},
    {1, "ПОДТВЕРДИТЬ ДОК.", "ПОДТВЕРДИТЬ ДОК.", "RC_SV_APPROVE_WITH_ID"},
    {3, "OK", "OK", "RC_SV_SUCCESS_TRANS"},
    {4, "ОШИБКА 4", "ОШИБКА 4", "RC_SV_004"},
    {5, "ОШИБКА СИСТЕМЫ", "ОШИБКА СИСТЕМЫ", "RC_SV_SYSTEM_ERR"},
    {10, "ОШИБКА В ОТВЕТЕ", "ОШИБКА В ОТВЕТЕ", "RC_SV_010"},
    {20, "OK", "OK", "RC_SV_NEGBAL_SUCSESS_TRANS"},
    {95, "ОШИБКА СВЕРКИ", "ОШИБКА СВЕРКИ", "RC_SV_095"},
    {96, "ОШИБКА СВЕРКИ", "ОШИБКА СВЕРКИ", "RC_SV_096"},
    {100, "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "RC_SV_DONOT_HONOR"},
    {101, "КАРТА ПРОСРОЧЕНА", "КАРТА ПРОСРОЧЕНА", "RC_SV_EXPIRED_CARD"},
    {103, "ПОЗВОНИТЕ В БАНК-ЭМИТЕНТ", "ПОЗВОНИТЕ В БАНК-ЭМИТЕНТ", "RC_SV_CALL_ISSUER1"},
    {104, "КАРТА НЕ ОБСЛУЖИВАЕТСЯ", "КАРТА НЕ ОБСЛУЖИВАЕТСЯ", "RC_SV_CARD_IS_RESTRICTED"},
    {105, "ОТКЛОНИЛ БАНК-ЭМ", "ОТКЛОНИЛ БАНК-ЭМ", "RC_SV_CALL_SECURITY1"},
    {106, "КАРТА ЗАБЛОКИРОВАНА", "КАРТА ЗАБЛОКИРОВАНА", "RC_SV_EXCESSIVE_PIN_FAILUR"},
    {107, "ПОЗВОНИТЕ В БАНК-ЭМИТЕНТ", "ПОЗВОНИТЕ В БАНК-ЭМИТЕНТ", "RC_SV_CALL_ISSUER2"},
    {109, "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "RC_SV_INVALID_MERCHANT_ID"},
    {110, "НЕДОСТАТ.СРЕДСТВ", "НЕДОСТАТ.СРЕДСТВ", "RC_SV_CANNOT_PROCESS_AMOUNT"},
    {111, "КАРТА НЕ ОБСЛУЖИВАЕТСЯ", "КАРТА НЕ ОБСЛУЖИВАЕТСЯ", "RC_SV_INVALID_ACCOUNT"},
    {116, "НЕДОСТАТ.СРЕДСТВ", "НЕДОСТАТ.СРЕДСТВ", "RC_SV_INSUFFICIENT_FUNDS"},
    {117, "ВВЕДЕН НЕВЕРНЫЙ PIN-КОД", "ВВЕДЕН НЕВЕРНЫЙ PIN-КОД", "RC_SV_INCORRECT_PIN"},
    {118, "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "RC_SV_FORCED_POST"},
    {119, "ТРАНЗАКЦИЯ ПРОТИВОЗАКОННА", "ТРАНЗАКЦИЯ ПРОТИВОЗАКОННА", "RC_SV_NOT_PERMITTED_BY_LOW"},
    {120, "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "RC_SV_NOT_PERMITTED"},
    {121, "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "RC_SV_WITHDR_LIMIT_EXC"},
    {123, "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "RC_SV_LIMIT_REACHED_TOTAL"},
    {125, "КАРТА ИСПОРЧЕНА", "КАРТА ИСПОРЧЕНА", "RC_SV_BAD_CARD"},
    {126, "ОШИБКА ОБРАБОТКИ PIN-КОДА", "ОШИБКА ОБРАБОТКИ PIN-КОДА", "RC_SV_PIN_PROCESSING_ERROR1"},
    {127, "ОШИБКА ОБРАБОТКИ CVV", "ОШИБКА ОБРАБОТКИ CVV", "RC_SV_PIN_PROCESS_ERR_CVV"},
    {128, "ОШИБКА ОБРАБОТКИ PIN-КОДА", "ОШИБКА ОБРАБОТКИ PIN-КОДА", "RC_SV_PIN_PROCESSING_ERROR3"},
    {200, "КАРТА НЕДЕЙСТВИТ", "КАРТА НЕДЕЙСТВИТ", "RC_SV_INVALID_CARD1"},
    {201, "КАРТА НЕДЕЙСТВИТ", "КАРТА НЕДЕЙСТВИТ", "RC_SV_CARD_EXPIRED"},
    {202, "КАРТА НЕДЕЙСТВИТ", "КАРТА НЕДЕЙСТВИТ", "RC_SV_INVALID_CARD2"},
    {203, "ПОЗВ.В БАНК", "ПОЗВ.В БАНК", "RC_SV_CALL_SECURITY2"},
    {204, "СЧЕТ БЛОКИР", "СЧЕТ БЛОКИР", "RC_SV_ACCOUNT_RESTRICTED"},
    {205, "ПОЗВ.В БАНК", "ПОЗВ.В БАНК", "RC_SV_CALL_SECURITY3"},
    {206, "НЕВЕРНЫЙ ПИН", "НЕВЕРНЫЙ ПИН", "RC_SV_INVALID_PIN"},
    {207, "НЕВЕРНЫЙ КОД АВТ.", "НЕВЕРНЫЙ КОД АВТ.", "RC_SV_207"},
    {208, "КАРТА ПОТЕРЯНА", "КАРТА ПОТЕРЯНА", "RC_SV_LOST_CARD"},
    {209, "КАРТА УКРАДЕНА", "КАРТА УКРАДЕНА", "RC_SV_STOLEN_CARD"},
    {210, "ОТКАЗ ВВОДА КОДА АВТОРИЗАЦИИ", "ОТКАЗ ВВОДА КОДА АВТОРИЗАЦИИ", "RC_SV_ERR_210"},
    {211, "ОТКАЗ ВВОДА ПИН-КОДА", "ОТКАЗ ВВОДА ПИН-КОДА", "RC_SV_ERR_211"},
    {212, "НАЖАТА КР.КНОПКА", "НАЖАТА КР.КНОПКА", "RC_SV_ERR_212"},
    {213, "ОТКАЗ ВВОДА КАРТЫ АДМИНИСТРАТОРА", "ОТКАЗ ВВОДА КАРТЫ АДМИНИСТРАТОРА", "RC_SV_ERR_213"},
    {214, "НЕВЕРНЫЙ РУЧНОЙ ВВОД", "НЕВЕРНЫЙ РУЧНОЙ ВВОД", "RC_SV_ERR_214"},
    {215, "ОТКАЗ ВЫБОРА ТИПА КАРТЫ", "ОТКАЗ ВЫБОРА ТИПА КАРТЫ", "RC_SV_ERR_215"},
    {216, "ОТКАЗ ВЫБОРА ОПЕРАЦИИ", "ОТКАЗ ВЫБОРА ОПЕРАЦИИ", "RC_SV_ERR_OPER_ENTER"},
    {217, "ОТМЕНА ПО ДРУГОЙ КАРТЕ", "ОТМЕНА ПО ДРУГОЙ КАРТЕ", "RC_SV_ERR_217"},
    {218, "ОПЕРАЦИЯ УЖЕ ОТМЕНЕНА", "ОПЕРАЦИЯ УЖЕ ОТМЕНЕНА", "RC_SV_ERR_218"},
    {219, "ОШИБКА EXP.DATA", "ОШИБКА EXP.DATA", "RC_SV_ERR_219"},
    {220, "ОТМЕНА КНОПКОЙ СТОП", "ОТМЕНА КНОПКОЙ СТОП", "RC_SV_ERR_220"},
    {221, "НЕОБ.НОМЕРЧЕКА", "НЕОБ.НОМЕРЧЕКА", "RC_SV_ERR_RECNMB"},
    {222, "ТРАН.НЕ НАЙДЕНА", "ТРАН.НЕ НАЙДЕНА", "RC_SV_ERR_FIND_TRANS"},
    {223, "ОТК.ВВОДА СУМ.", "ОТК.ВВОДА СУМ.", "RC_SV_ERR_ENTER_AMOUNT"},
    {224, "ОТК.ВВО.СУМ.ЧЕКА", "ОТК.ВВО.СУМ.ЧЕКА", "RC_SV_ERR_ENTER_REC_AMOUNT"},
    {225, "ТРАНЗАКЦИЯ НЕ НАЙДЕНА", "ТРАНЗАКЦИЯ НЕ НАЙДЕНА", "RC_SV_ERR_225"},
    {226, "НЕВЕР.ПАР.ЗАПРОСА", "НЕВЕР.ПАР.ЗАПРОСА", "RC_SV_ERR_RRN"},
    {227, "НЕВЕР.КОД АВТОР", "НЕВЕР.КОД АВТОР", "RC_SV_ERR_AUTHCODE"},
    {228, "ОТКАЗ ВВ.CVV2", "ОТКАЗ ВВ.CVV2", "RC_SV_ERR_ENTER_CVV2"},
    {229, "ОТКАЗ ОТ ПОДТВ. ОТМЕНЫ/ВОЗВРАТА", "ОТКАЗ ОТ ПОДТВ. ОТМЕНЫ/ВОЗВРАТА", "RC_SV_ERR_229"},
    {230, "ОТКАЗ ВВ.АВТ", "ОТКАЗ ВВ.АВТ", "RC_SV_ERR_ENTER_AUTHCODE"},
    {231, "ОТКАЗ ВВ.ПИН", "ОТКАЗ ВВ.ПИН", "RC_SV_ERR_ENTER_PIN"},
    {232, "ОТКАЗ, НАЖАТ CANCEL", "ОТКАЗ, НАЖАТ CANCEL", "RC_SV_ERR_ENTER_CARD"},
    {233, "ОТКАЗ ВВ.КАР.", "ОТКАЗ ВВ.КАР.", "RC_SV_ERR_ENTER_COMM_CARD"},
    {234, "ОШИБКА ЧТЕНИЯ ЧИП.КАРТЫ", "ОШИБКА ЧТЕНИЯ ЧИП.КАРТЫ", "RC_SV_ERR_234"},
    {235, "СУММА ОТМЕНЯЕМОЙ ОПЕРАЦИИ ПРЕВЫШЕНА", "СУММА ОТМЕНЯЕМОЙ ОПЕРАЦИИ ПРЕВЫШЕНА", "RC_SV_ERR_SUMMA_VOID"},
    {236, "НЕ ПОСЛЕД.ОПЕРАЦИЯ", "НЕ ПОСЛЕД.ОПЕРАЦИЯ", "RC_SV_ERR_LAST_VOID"},
    {237, "ОТКАЗ ПОДТВ.ОТМЕНЫ", "ОТКАЗ ПОДТВ.ОТМЕНЫ", "RC_SV_ERR_OPER_VOID"},
    {238, "ОТКАЗ ВВ.ТИПА КАРТ", "ОТКАЗ ВВ.ТИПА КАРТ", "RC_SV_ERR_ENTER_TYPE_CARD"},
    {239, "ОТМ.ПО ЧУЖ.КАРТЕ", "ОТМ.ПО ЧУЖ.КАРТЕ", "RC_SV_ERR_VOID_SOMEONE"},
    {240, "НЕ УКАЗАН TMSID", "НЕ УКАЗАН TMSID", "RC_SV_ERR_240"},
    {241, "НЕОБХОДИМО ВЫПОЛНИТЬ СВЕРКУ ИТОГОВ", "НЕОБХОДИМО ВЫПОЛНИТЬ СВЕРКУ ИТОГОВ", "RC_SV_ERR_241"},
    {242, "НЕТ СКРИПТА ДЛЯ СЕССИИ TMS", "НЕТ СКРИПТА ДЛЯ СЕССИИ TMS", "RC_SV_ERR_242"},
    {243, "ОБНОВЛЕНИЕ НЕУСПЕШНО", "ОБНОВЛЕНИЕ НЕУСПЕШНО", "RC_SV_ERR_243"},
    {244, "ОШИБКА ЧТ.КАРТЫ", "ОШИБКА ЧТ.КАРТЫ", "RC_SV_ERR_244"},
    {250, "КАРТА ВЫНУТА ДО КОНЦА ОПЕРАЦИИ", "КАРТА ВЫНУТА ДО КОНЦА ОПЕРАЦИИ", "RC_SV_ERR_250"},
    {301, "НЕ ЗАДАН ID ТЕРМИНАЛА", "НЕ ЗАДАН ID ТЕРМИНАЛА", "RC_SV_ERR_TID"},
    {302, "НЕВОЗМОЖНО ОТМЕНИТЬ ОПЕРАЦИЮ", "НЕВОЗМОЖНО ОТМЕНИТЬ ОПЕРАЦИЮ", "RC_SV_ERR_VOID_TRANS"},
    {303, "НЕОБХОДИМО ВЫПОЛНИТЬ СВЕРКУ ИТОГОВ", "НЕОБХОДИМО ВЫПОЛНИТЬ СВЕРКУ ИТОГОВ", "RC_SV_ERR_SESS_NMB"},
    {304, "ВАЛЮТА НЕ ПОДДЕРЖИВАЕТСЯ", "ВАЛЮТА НЕ ПОДДЕРЖИВАЕТСЯ", "RC_SV_ERR_TYPE_CURR"},
    {305, "КАРТА НЕ ОБСЛУЖИВАЕТСЯ", "КАРТА НЕ ОБСЛУЖИВАЕТСЯ", "RC_SV_ERR_INV_CARD"},
    {306, "КОНФИГУРАЦИЯ НЕ ЗАГРУЖЕНА", "КОНФИГУРАЦИЯ НЕ ЗАГРУЖЕНА", "RC_SV_ERR_CONF_NOT_LOAD"},
    {313, "FALLBACK ЗАПРЕЩЕН", "FALLBACK ЗАПРЕЩЕН", "RC_SV_ERR_313"},
    {320, "КАРТА ДАННОГО БАНКА НЕ ОБСЛУЖ.", "КАРТА ДАННОГО БАНКА НЕ ОБСЛУЖ.", "RC_SV_ERR_320"},
    {321, "СУММА ПРЕВЫШАЕТ ДОПУСТИМЫЙ МАКСИМУМ", "СУММА ПРЕВЫШАЕТ ДОПУСТИМЫЙ МАКСИМУМ", "RC_SV_ERR_321"},
    {322, "ОШИБКА ID ВИРТУАЛЬНОГО ТЕРМИНАЛА", "ОШИБКА ID ВИРТУАЛЬНОГО ТЕРМИНАЛА", "RC_SV_ERR_322"},
    {323, "ЧИП-РИДЕР НЕДОСТУПЕН", "ЧИП-РИДЕР НЕДОСТУПЕН", "RC_SV_ERR_323"},
    {324, "БЕСКОНТАКТНЫЙ РИДЕР НЕДОСТУПЕН", "БЕСКОНТАКТНЫЙ РИДЕР НЕДОСТУПЕН", "RC_SV_ERR_324"},
    {325, "ПИН-ПАД ДЕАКТИВИРОВАН", "ПИН-ПАД ДЕАКТИВИРОВАН", "RC_SV_ERR_325"},
    {326, "ПИН-ПАД НЕ ДОСТУПЕН", "ПИН-ПАД НЕ ДОСТУПЕН", "RC_SV_ERR_326"},
    {330, "ОТКАЗ ОТ ВВОДА ДАННЫХ", "ОТКАЗ ОТ ВВОДА ДАННЫХ", "RC_SV_ERR_330"},
    {331, "ОШИБКА ВВОДА НОМЕРА ТЕЛ.", "ОШИБКА ВВОДА НОМЕРА ТЕЛ.", "RC_SV_ERR_331"},
    {401, "ОШИБКА ЧТЕНИЯ КАРТЫ", "ОШИБКА ЧТЕНИЯ КАРТЫ", "RC_SV_ERR_CARD_READ"},
    {402, "ОШИБКА ЗАГРУЗКИ ПО И ПАРАМЕТРОВ", "ОШИБКА ЗАГРУЗКИ ПО И ПАРАМЕТРОВ", "RC_SV_ERR_402"},
    {403, "ОШИБКА НАСТРОЙКИ ТОЧКИ ДОСТУПА", "ОШИБКА НАСТРОЙКИ ТОЧКИ ДОСТУПА", "RC_SV_ERR_403"},
    {404, "ОШИБКА ОБМЕНА", "ОШИБКА ОБМЕНА", "RC_SV_ERR_EXCHANGE"},
    {405, "ОТЛОЖЕННЫХ ОПЕРАЦИЙ НЕТ", "ОТЛОЖЕННЫХ ОПЕРАЦИЙ НЕТ", "RC_SV_ERR_405"},
    {410, "ОШИБКА ЗАГРУЗКИ РАБОЧЕГО КЛЮЧА", "ОШИБКА ЗАГРУЗКИ РАБОЧЕГО КЛЮЧА", "RC_SV_ERR_LOAD_WRKKEY"},
    {411, "ИСТЕК ТАЙМАУТ ОЖИДАНИЯ ВВОДА", "ИСТЕК ТАЙМАУТ ОЖИДАНИЯ ВВОДА", "RC_SV_ERR_TMOUT_READ_CARD"},
    {500, "НЕТ МЕСТА ДЛЯ ХРАНЕНИЯ СЛИПОВ", "НЕТ МЕСТА ДЛЯ ХРАНЕНИЯ СЛИПОВ", "RC_SV_ERR_500"},
    {600, "ТРАНЗАКЦИЯ ОТКЛОНЕНА ХОСТОМ", "ТРАНЗАКЦИЯ ОТКЛОНЕНА ХОСТОМ", "RC_SV_ERR_600"},
    {700, "НЕИЗВЕСТНАЯ ОШИБКА", "НЕИЗВЕСТНАЯ ОШИБКА", "RC_SV_ERR_700"},
    {701, "ОПЕРАЦИЯ НЕ РАЗРЕШЕНА", "ОПЕРАЦИЯ НЕ РАЗРЕШЕНА", "RC_SV_ERR_701"},
    {702, "ЛИМИТ ВВОДА PIN ПРЕВЫШЕН", "ЛИМИТ ВВОДА PIN ПРЕВЫШЕН", "RC_SV_ERR_702"},
    {703, "НЕВЕРНЫЙ ЭМИТЕНТ", "НЕВЕРНЫЙ ЭМИТЕНТ", "RC_SV_ERR_703"},
    {704, "ПОДПИСЬ НЕДЕЙСТВИТЕЛЬНА", "ПОДПИСЬ НЕДЕЙСТВИТЕЛЬНА", "RC_SV_ERR_704"},
    {705, "НЕВЕРНАЯ ПОДПИСЬ", "НЕВЕРНАЯ ПОДПИСЬ", "RC_SV_ERR_705"},
    {706, "ОТКАЗАНО OFF-LINE", "ОТКАЗАНО OFF-LINE", "RC_SV_ERR_706"},
    {707, "ОШИБКА СВЯЗИ ПОПРОБУЙТЕ ЕЩЁ РАЗ", "ОШИБКА СВЯЗИ ПОПРОБУЙТЕ ЕЩЁ РАЗ", "RC_SV_ERR_707"},
    {708, "НЕВЕРНАЯ КРИПТОГРАММА", "НЕВЕРНАЯ КРИПТОГРАММА", "RC_SV_ERR_708"},
    {709, "РАЗРЕШЕНО В OFF-LINE", "РАЗРЕШЕНО В OFF-LINE", "RC_SV_ERR_709"},
    {710, "НЕВОЗМОЖНО В ON-LINE УСПЕШНО", "НЕВОЗМОЖНО В ON-LINE УСПЕШНО", "RC_SV_ERR_710"},
    {711, "ОШИБКА", "ОШИБКА", "RC_SV_ERR_711"},
    {712, "ОШИБКА", "ОШИБКА", "RC_SV_ERR_712"},
    {713, "НЕВЕРНЫЙ ПРОФИЛЬ", "НЕВЕРНЫЙ ПРОФИЛЬ", "RC_SV_ERR_713"},
    {714, "ОШИБКА СВЯЗИ. ПОПРОБУЙТЕ ЕЩЁ РАЗ", "ОШИБКА СВЯЗИ. ПОПРОБУЙТЕ ЕЩЁ РАЗ", "RC_SV_ERR_714"},
    {715, "ЗАДВОЕННАЯ ОПЕРАЦИЯ", "ЗАДВОЕННАЯ ОПЕРАЦИЯ", "RC_SV_ERR_715"},
    {716, "НЕКОРРЕКТНАЯ СУММА", "НЕКОРРЕКТНАЯ СУММА", "RC_SV_ERR_716"},
    {717, "ОШИБКА", "ОШИБКА", "RC_SV_ERR_717"},
    {718, "НЕВЕРНЫЙ MAC", "НЕВЕРНЫЙ MAC", "RC_SV_ERR_718"},
    {719, "ОШИБКА В ОТВЕТЕ", "ОШИБКА В ОТВЕТЕ", "RC_SV_ERR_719"},
    {720, "ТРЕБУЕТСЯ ПРОВЕРКА", "ТРЕБУЕТСЯ ПРОВЕРКА", "RC_SV_ERR_720"},
    {721, "ОШИБКА", "ОШИБКА", "RC_SV_ERR_721"},
    {722, "ИТОГИ НЕ СОШЛИСЬ", "ИТОГИ НЕ СОШЛИСЬ", "RC_SV_ERR_722"},
    {723, "ОШИБКА", "ОШИБКА", "RC_SV_ERR_723"},
    {724, "ОШИБКА ДОСТАВКИ", "ОШИБКА ДОСТАВКИ", "RC_SV_ERR_724"},
    {725, "ОШИБКА", "ОШИБКА", "RC_SV_ERR_725"},
    {726, "ОШИБКА", "ОШИБКА", "RC_SV_ERR_726"},
    {727, "ОШИБКА ВЫГРУЗКИ АВТО-ОТМЕНЫ", "ОШИБКА ВЫГРУЗКИ АВТО-ОТМЕНЫ", "RC_SV_ERR_727"},
    {728, "ПРОВЕРЬТЕ ЧЕК", "ПРОВЕРЬТЕ ЧЕК", "RC_SV_ERR_728"},
    {729, "НЕТ ОТВЕТА. ПОПРОБУЙТЕ ЕЩЁ РАЗ", "НЕТ ОТВЕТА. ПОПРОБУЙТЕ ЕЩЁ РАЗ", "RC_SV_ERR_729"},
    {730, "ОТМЕНЕНО", "ОТМЕНЕНО", "RC_SV_ERR_730"},
    {731, "НЕВЕРНАЯ ТРАНЗАКЦИЯ", "НЕВЕРНАЯ ТРАНЗАКЦИЯ", "RC_SV_ERR_731"},
    {732, "НЕИЗВЕСТНЫЙ ОТВЕТ", "НЕИЗВЕСТНЫЙ ОТВЕТ", "RC_SV_ERR_732"},
    {733, "ОШИБКА ТЕРМ ОБРАТИТЕСЬ В ТЕХ-ПОД", "ОШИБКА ТЕРМ ОБРАТИТЕСЬ В ТЕХ-ПОД", "RC_SV_ERR_733"},
    {734, "ОБРЫВ СВЯЗИ.ПОПРОБУЙТЕ ЕЩЁ РАЗ", "ОБРЫВ СВЯЗИ.ПОПРОБУЙТЕ ЕЩЁ РАЗ", "RC_SV_ERR_734"},
    {735, "ОШИБКА MAC", "ОШИБКА MAC", "RC_SV_ERR_735"},
    {736, "НЕВЕРНЫЙ ФОРМАТ", "НЕВЕРНЫЙ ФОРМАТ", "RC_SV_ERR_736"},
    {737, "ОШИБКА", "ОШИБКА", "RC_SV_ERR_737"},
    {738, "ОШИБКА", "ОШИБКА", "RC_SV_ERR_738"},
    {739, "ОШИБКА СВЯЗИ.ПОПРОБУЙТЕ ЕЩЁ РАЗ", "ОШИБКА СВЯЗИ.ПОПРОБУЙТЕ ЕЩЁ РАЗ", "RC_SV_ERR_739"},
    {740, "ОШИБКА ЛИЦЕНЗИИ", "ОШИБКА ЛИЦЕНЗИИ", "RC_SV_ERR_740"},
    {900, "ОШИБКА ПРИ УСТАНОВКЕ СОЕДИНЕНИЯ", "ОШИБКА ПРИ УСТАНОВКЕ СОЕДИНЕНИЯ", "RC_SV_ERR_900"},
    {902, "ЗАПРОС ПОВТОРИТЬ", "ЗАПРОС ПОВТОРИТЬ", "RC_SV_INVALID_TRANSACTION"},
    {903, "ЗАПРОС ПОВТОРИТЬ", "ЗАПРОС ПОВТОРИТЬ", "RC_SV_ENTER_AGAIN"},
    {904, "ЗАПРОС ПОВТОРИТЬ", "ЗАПРОС ПОВТОРИТЬ", "RC_SV_NOT_WITHIN_STANDARDS"},
    {905, "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "RC_SV_ISSUING_INSTITUTION1"},
    {907, "БАНК-ЭМИТЕНТ НЕДОСТУПЕН", "БАНК-ЭМИТЕНТ НЕДОСТУПЕН", "RC_SV_ISSUER_INOPERATIVE1"},
    {908, "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "ЗАПРОС ОТКЛОНЕН БАНКОМ-ЭМИТЕНТОМ", "RC_SV_ISSUING_INSTITUTION2"},
    {909, "БАНК-ЭМИТЕНТ НЕДОСТУПЕН", "БАНК-ЭМИТЕНТ НЕДОСТУПЕН", "RC_SV_SYSTEM_MALFUNCTION"},
    {910, "БАНК-ЭМИТЕНТ НЕДОСТУПЕН", "БАНК-ЭМИТЕНТ НЕДОСТУПЕН", "RC_SV_ISSUER_INOPERATIVE2"},
    {911, "ПЛАТЕЖНАЯ СИСТЕМА НЕДОСТУПНА", "ПЛАТЕЖНАЯ СИСТЕМА НЕДОСТУПНА", "RC_SV_TPII_HAS_NO_KNOWLEDGE"},
    {912, "ИСТЕК ТАЙМАУТ ОТВЕТА", "ИСТЕК ТАЙМАУТ ОТВЕТА", "RC_SV_TMEOUT_WAIT_RESPONSE"},
    {913, "ДУБЛИКАТ ОПЕРАЦИИ", "ДУБЛИКАТ ОПЕРАЦИИ", "RC_SV_DUPLICATE_TR_RECEIVED"},
    {914, "ТРАНЗАКЦИЯ НЕ НАЙДЕНА", "ТРАНЗАКЦИЯ НЕ НАЙДЕНА", "RC_SV_NOTFIND_ORIG_TRANS"},
    {915, "СУММА БОЛЬШЕ ОРИГИНАЛЬНОЙ", "СУММА БОЛЬШЕ ОРИГИНАЛЬНОЙ", "RC_SV_AMOUNT_REV_IS_GREATER"},
    {920, "ОШИБКА ОБРАБОТКИ PIN-КОДА", "ОШИБКА ОБРАБОТКИ PIN-КОДА", "RC_SV_PIN_PROCESSING_ERROR"},
    {923, "ПРЕВЫШЕНО ВРЕМЯ ОБРАБОТКИ ТРАНЗАКЦИИ", "ПРЕВЫШЕНО ВРЕМЯ ОБРАБОТКИ ТРАНЗАКЦИИ", "RC_SV_REQUEST_IN_PROGRESS"},
    {940, "КАРТУ ИЗЪЯТЬ!!!", "КАРТУ ИЗЪЯТЬ!!!", "RC_SV_PICK_UP_CARD"},
    {941, "ПИНПАД ЗАНЯТ ВЫПОЛНЕНИЕМ ОПЕРАЦИИ", "ПИНПАД ЗАНЯТ ВЫПОЛНЕНИЕМ ОПЕРАЦИИ", "RC_SV_PINPAD_BUSY"},
    {942, "ЗАВ.ОБСЛ.MIFARE", "ЗАВ.ОБСЛ.MIFARE", "RC_SV_MIFARE_END"},
    {949, "СТАРТ АСИНХР.СЕССИИ", "СТАРТ АСИНХР.СЕССИИ", "RC_SV_START_ASYNCH"},
    {950, "НЕТ КОД ОТВЕТА", "НЕТ КОД ОТВЕТА", "RC_SV_ERR_ANY"},
    {951, "MF:START", "MF:START", "RC_SV_MF_START"},
    {952, "ОШИБКА СВЕРКИ", "ОШИБКА СВЕРКИ", "RC_SV_RECONCILE_ERR"},
    {953, "ОШИБКА MAC", "ОШИБКА MAC", "RC_SV_POS_953"},
    {954, "ПЕРЕПОЛНЕНИЕ ПАМЯТИ", "ПЕРЕПОЛНЕНИЕ ПАМЯТИ", "RC_SV_POS_954"},
    {955, "ОТКАЗАНО", "ОТКАЗАНО", "RC_SV_POS_955"},
    {956, "ОШИБКА КОНФ.", "ОШИБКА КОНФ.", "RC_SV_POS_956"},
    {957, "ОШИБКА ОТВЕТА", "ОШИБКА ОТВЕТА", "RC_SV_POS_957"},
    {958, "ОШИБКА СВЯЗИ", "ОШИБКА СВЯЗИ", "RC_SV_POS_958"},
    {959, "ОДОБРЕНО OFFLINE", "ОДОБРЕНО OFFLINE", "RC_SV_POS_959"},
    {960, "ОТКАЗАНО OFFLINE", "ОТКАЗАНО OFFLINE", "RC_SV_POS_960"},
    {961, "ПОДПИСЬ НЕ ПРОВ.", "ПОДПИСЬ НЕ ПРОВ.", "RC_SV_POS_961"},
    {962, "СБОЙ ДАН.ЭМИТЕНТА", "СБОЙ ДАН.ЭМИТЕНТА", "RC_SV_POS_962"},
    {963, "ПРЕВ.ЛИМ.ВВ.PIN", "ПРЕВ.ЛИМ.ВВ.PIN", "RC_SV_POS_963"},
    {964, "ОПЕР.ЗАПРЕЩЕНА", "ОПЕР.ЗАПРЕЩЕНА", "RC_SV_POS_964"},
    {965, "ОТКАЗАНО", "ОТКАЗАНО", "RC_SV_POS_REFUSE"},
    {966, "ПРЕРЫВАНИЕ С POS", "ПРЕРЫВАНИЕ С POS", "RC_SV_POS_BREAK"},
    {967, "ОШ.СВЯЗИ-ВКЛЮЧИТЕ POS", "ОШ.СВЯЗИ-ВКЛЮЧИТЕ POS", "RC_SV_ERR_SEND"},
    {968, "ОШИБКА ПРИЕМА", "ОШИБКА ПРИЕМА", "RC_SV_ERR_RECEIVE"},
    {969, "ОШИБКА ТАЙМАУТА", "ОШИБКА ТАЙМАУТА", "RC_SV_TIMEOUT_ERR"},
    {970, "ОШИБКА COM ПОРТА", "ОШИБКА COM ПОРТА", "RC_SV_COM_OPEN_ERR"},
    {971, "ОШИБКА ПОЛУЧ.Р.К.", "ОШИБКА ПОЛУЧ.Р.К.", "RC_SV_WRKKEY_ERR"},
    {972, "ОШИБКА ФОРМ.ЧЕКА", "ОШИБКА ФОРМ.ЧЕКА", "RC_SV_RECEIPT_ERR"},
    {973, "ОШИБКА ВВОДА ПИНА", "ОШИБКА ВВОДА ПИНА", "RC_SV_PINBLK_ERR"},
    {974, "ОШИБКА ЧТ.КАРТ", "ОШИБКА ЧТ.КАРТ", "RC_SV_MCR_ERR"},
    {975, "СЕССИЯ ЗАКРЫТА", "СЕССИЯ ЗАКРЫТА", "RC_SV_SESS_IS_CLOSED"},
    {976, "СЕССИЯ УЖЕ ОТКР", "СЕССИЯ УЖЕ ОТКР", "RC_SV_SESS_IS_OPENED"},
    {977, "ОТКАЗ ПОЛЬЗОВАТ", "ОТКАЗ ПОЛЬЗОВАТ", "RC_SV_USER_CANCEL"},
    {978, "ОШ.СОЕД.С СЕРВ.", "ОШ.СОЕД.С СЕРВ.", "RC_SV_PH_CONNECTION"},
    {979, "ОБР.ОТЛ.ТРАНЗ.", "ОБР.ОТЛ.ТРАНЗ.", "RC_SV_SUSPEND_TRANSACTION"},
    {980, "ККМ НЕ ПОДТВ.", "ККМ НЕ ПОДТВ.", "RC_SV_POS_NOT_CONFORM"},
    {981, "СИСТЕМНАЯ ОШИБКА", "СИСТЕМНАЯ ОШИБКА", "RC_SV_POS_SYSTEM_ERROR"},
    {982, "ОШИБКА LRC.", "ОШИБКА LRC.", "RC_SV_ZRT_LRC"},
    {983, "РАССИНХРОНИЗАЦИЯ", "РАССИНХРОНИЗАЦИЯ", "RC_SV_MISTIMING_RESPONSE"},
    {984, "ОШИБКА Ф.СИСТЕМЫ", "ОШИБКА Ф.СИСТЕМЫ", "RC_SV_CARD_ERR_FSYS_ERR"},
    {985, "ОШИБКА ВВОДА НОМЕРА ТЕЛ.", "ОШИБКА ВВОДА НОМЕРА ТЕЛ.", "RC_SV_CARD_ERR_FORM_REQ"},
    {986, "ЗАПРЕЩЕННЫЙ BIN", "ЗАПРЕЩЕННЫЙ BIN", "RC_SV_CARD_ERR_BIN"},
    {987, "ЗАПРЕЩ. СЕРВ-КОД", "ЗАПРЕЩ. СЕРВ-КОД", "RC_SV_CARD_ERR_SRVCOD"},
    {988, "ВАЛЮТА ЗАПРЕЩЕНА", "ВАЛЮТА ЗАПРЕЩЕНА", "RC_SV_CURR_ERR"},
    {989, "РУЧНОЙ ВВОД ЗАПР", "РУЧНОЙ ВВОД ЗАПР", "RC_SV_CARD_ERR_MANUAL"},
    {990, "НЕВ.ДЛИН.НОМ.КАР", "НЕВ.ДЛИН.НОМ.КАР", "RC_SV_CARD_ERR_LENGTH"},
    {991, "ПОВТ.ЗАПР.ОТМЕНЫ", "ПОВТ.ЗАПР.ОТМЕНЫ", "RC_SV_REG_REC_VOIDRETRY"},
    {992, "НЕТ ОТМЕН.ОПЕР.", "НЕТ ОТМЕН.ОПЕР.", "RC_SV_REG_REC_ABSENT"},
    {993, "НЕТ ЖУРН.ПРОДАЖ", "НЕТ ЖУРН.ПРОДАЖ", "RC_SV_REG_JOUR_ABSENT"},
    {994, "НЕТ ОТВ.ОТ ККМ", "НЕТ ОТВ.ОТ ККМ", "RC_SV_REG_NOT_RESP"},
    {995, "ОШИБКА СОЕДИНЕН.", "ОШИБКА СОЕДИНЕН.", "RC_SV_X25CONN_ERR"},
    {996, "НЕТ ОТВ.ОТ УСТР.", "НЕТ ОТВ.ОТ УСТР.", "RC_SV_NOT_RESP"},
    {997, "ТИП КАРТ.НЕ ОБС.", "ТИП КАРТ.НЕ ОБС.", "RC_SV_BINRANGE_ERR"},
    {998, "ТЕРМ.НЕТ В СИСТЕМЕ", "ТЕРМ.НЕТ В СИСТЕМЕ", "RC_SV_TERM_ERR"},
    {999, "ОШИБКА СОЕДИНЕН.", "ОШИБКА СОЕДИНЕН.", "RC_SV_CONN_ERR"},
    {0, "", "", ""},
};
// Ties the row count to the constant in the header, with one extra for the end row, so that a row
// added or dropped without changing RESP_CODE_COUNT fails to compile. The end row therefore sits
// at index RESP_CODE_COUNT.
static_assert(sizeof(s_arrRespCodes) / sizeof(s_arrRespCodes[0]) == RESP_CODE_COUNT + 1);

// The last row is the default and must stay last: getErrSourceName() reads it by position, not by
// its code.
const StErrSource s_arrErrSources[] = {
    {ERR_SRC_SVBROVA, "ERR_SVBROVA!"}, {ERR_SRC_TRSYS, "ERR_TRSYS!"}, {ERR_SRC_SVHYPER, "ERR_SVHYPER!"},
    {ERR_SRC_SVVERIF, "ERR_SVVERIF!"}, {ERR_SRC_I3070, "ERR_I3070!"},  {ERR_SRC_IPP320, "ERR_IPP320!"},
    {ERR_SRC_TBXCLI, "ERR_TBXCLI!"},   {ERR_SRC_NOT_DEF, "ERR_NOT DEF!"},
};
// Number of rows that are searched, and at the same time the index of the default row after them.
// A new source goes before the default row and raises this number by one.
constexpr int ERR_SOURCE_COUNT = 7;

// The index in each row equals the position of the row. getCurrCode() and getCurrName() go by
// position while getCurrIndex() returns the stored index, so the two must stay equal for a code to
// survive the way there and back: "840" gives 3, and 3 gives "840" again. The end row holds null
// pointers and must not be reached by a string comparison.
const StCurrency s_arrCurrencies[CURRENCY_COUNT + 1] = {
    {0, "000", "NDEF"}, {1, "810", "РУБ"}, {2, "643", "РУБ"}, {3, "840", "USD"}, {4, "978", "EUR"},
    {5, "974", "BYR"},  {6, "001", "CR1"}, {7, "002", "CR2"}, {0, nullptr, nullptr},
};

// The first row doubles as the answer for an unknown level, so it has to stay first. The order of
// the others does not matter to the search, which compares the level value and does not use it as
// an index.
const StIngPrLevelDescr s_arrIngPrLevels[] = {
    {enLevNotDef, "enLevNotDef"},
    {enLev00Initial, "enLev00Initial"},
    {enLev01GetParms, "enLev01GetParms"},
    {enLev03NeedCardRemove, "enLev03NeedCardRemove"},
    {enLev04NeedCardInsert, "enLev04NeedCardInsert"},
    {enLev10CardInserted, "enLev10CardInserted"},
    {enLev14RepeadCardInsert, "enLev14RepeadCardInsert"},
    {enLev17PinEnter, "enLev17PinEnter"},
    {enLev18StartTrans, "enLev18StartTrans"},
    {enLev19RcErr, "enLev19RcErr"},
    {enLev20RcOk, "enLev20RcOk"},
    {enLev21PrintOk, "enLev21PrintOk"},
    {enLev30EndTrans, "enLev30EndTrans"},
    {enLev31Warning, "enLev31Warning"},
    {enLev38RespCode, "enLev38RespCode"},
    {enLev39NotDef, "enLev39NotDef"},
    {enIngPrLevelMax, "enIngPrLevelMax"},
};
// Fails the build when a level is added here without raising ING_PR_LEVEL_COUNT, or the other way
// round.
static_assert(sizeof(s_arrIngPrLevels) / sizeof(s_arrIngPrLevels[0]) == ING_PR_LEVEL_COUNT);

// The first and the last row carry the same text, "ST.NOTDEF", so the text alone does not tell the
// two steps apart; the name in the second column does.
const StNlkStepDescr s_arrNlkSteps[] = {
    {enPrNlkStepNotDef, "enPrNlkStepNotDef", "ST.NOTDEF"},
    {enPrNlkStepEcrReq, "enPrNlkStepEcrReq", "ECR REQUEST"},
    {enPrNlkStepWait, "enPrNlkStepWait", "PP WAIT"},
    {enPrNlkStepRecvStatus, "enPrNlkStepRecvStatus", "REPEAT"},
    {enPrNlkStepTrResult, "enPrNlkStepTrResult", "RESULT"},
    {enPrNlkStepDlgCash, "enPrNlkStepDlgCash", "DLG CASH"},
    {enPrNlkStepErrTrans, "enPrNlkStepErrTrans", "ERROR TRANS."},
    {enPrNlkStepErrAny, "enPrNlkStepErrAny", "ERROR ANY"},
    {enPrNlkStepErrContinue, "enPrNlkStepErrContinue", "ERROR CONTINUE"},
    {enPrNlkStepErrException, "enPrNlkStepErrException", "ERROR EXCEPTION"},
    {enPrNlkStepErrRecvEOT, "enPrNlkStepErrRecvEOT", "ERR.RECEIVE EOT!"},
    {enPrNlkStepMax, "enPrNlkStepMax", "ST.NOTDEF"},
};
// The count is a plain number here, so it has to be raised by hand together with the table.
static_assert(sizeof(s_arrNlkSteps) / sizeof(s_arrNlkSteps[0]) == 12);

// Log texts padded with blanks to 24 characters, except the last.
const StNlkStepDescr s_arrNlkPpExchSteps[] = {
    {enPrNlkPpExchStepNotDef, "enPrNlkPpExchStepNotDef", "EXCHST.NOTDEF           "},
    {enPrNlkPpExchFlush, "enPrNlkPpExchFlush", "FLUSH                   "},
    {enPrNlkPpExchSendMsgToPp, "enPrNlkPpExchSendMsgToPp", "EXCHST.SEND_MSG_TO_PP   "},
    {enPrNlkPpExchRecvMsgFromPp, "enPrNlkPpExchRecvMsgFromPp", "EXCHST.RECV_MSG_FROM_PP "},
    {enPrNlkPpExchHandlMsgFromPp, "enPrNlkPpExchHandlMsgFromPp", "EXCHST.HANDL_MSG_FROM_PP"},
    {enPrNlkPpExchStepMax, "enPrNlkPpExchStepMax", "EXCHST.MAX"},
};

// Twenty rows, then the end row.
const StNlkPpResCode s_arrNlkPpResCodes[] = {
    {0, 0, 0, "Все успешно"},
    {1, 303, 2, "Не открыта смена"},
    {100, 981, 100, "Ошибка памяти"},
    {101, 996, 101, "Нет ответа от терминала"},
    {102, 974, 102, "Не верная криптограмма track2"},
    {103, 212, 103, "Timeout ожидания карты"},
    {104, 211, 104, "Сброс ввода PINа"},
    {200, 100, 200, "Не верный формат сообщения был передан в банк"},
    {201, 331, 201, "Не верный тип сообщения был передан в банк"},
    {502, 958, 502, "Не удалось соединиться с процессингом банка"},
    {503, 996, 503, "Не известный код ответа платежной сети"},
    {504, 116, 504, "Не достаточно средств на карте"},
    {505, 106, 505, "Карта заблокирована"},
    {506, 109, 506, "Банк отклонил транзакцию"},
    {507, 996, 507, "Нет ответа от банка"},
    {508, 117, 508, "Не верный PIN "},
    {509, 973, 509, "Исчерпано количество попыток ввода ПИНа"},
    {510, 908, 510, "Не верный формат ПИН блока"},
    {909, 101, 511, "Истек срок действия карты"},
    {910, 952, 531, "Расходятся суммы при сверке  итогов"},
    {999, 996, -1, "Ошибка терминала, карты или ПО"},
};
// Counts the searched rows without the end row, which makes it the index of the end row as well.
// findPpResCode() stops before that index and getPpResCodeEndRow() reads exactly there.
constexpr int NLK_PP_RES_COUNT = 20;
// Keeps the count and the table in step: with a wrong count the search would skip a real row or
// take in the end row, and getPpResCodeEndRow() would return the wrong one.
static_assert(sizeof(s_arrNlkPpResCodes) / sizeof(s_arrNlkPpResCodes[0]) == NLK_PP_RES_COUNT + 1);

// The first number differs in every row, but the last one repeats: the rows 1, 70, 75 and 73 all
// end in 1. A search by the last number would therefore find only the first of several operations.
// The "NOT DEF." row must stay first, as it is the answer for an unknown operation.
const StNlkOperDescr s_arrNlkOpers[] = {
    {0, "NOT DEF.", 0, 0},
    {1, "PURCHASE", 1, 1},
    {70, "PURCH_SBP", 2, 1},
    {2, "VOID", 5, 4},
    {9, "PREAUTHOR", 15, 15},
    {10, "COMPLITION", 16, 16},
    {24, "TEST CONN.", 26, 26},
    {3, "REFUND", 29, 29},
    {71, "REFUND_SBP", 6, 29},
    {75, "STAT_PURCH_SPB", 3, 1},
    {76, "STAT_REFUND_SPB", 8, 29},
    {25, "LOGON", 9, 9},
    {35, "LOAD PARAMS", 32, 63},
    {27, "TECH.VOID", 53, 53},
    {20, "READ_CARDS", 57, 57},
    {4, "SETTLEMENT", 59, 59},
    {5, "LOAD WORKKEY", 76, 76},
    {73, "PURCH EC", 4, 1},
    {74, "REFUND EC", 7, 29},
    {6, "JOURNAL", 80, 63},
    {33, "REPORT BRIEF", 81, 63},
    {34, "REPORT FULL", 82, 63},
    {58, "TEST_HOST", 26, 26},
    {32, "GETRECEIPT", 83, 63},
};
// A plain number again: a new operation needs both its row and a higher count here.
static_assert(sizeof(s_arrNlkOpers) / sizeof(s_arrNlkOpers[0]) == 24);

// The first row is the default of findNlkFldStValDescr() and has to keep its place. No assertion
// checks the length of this table.
const StNlkFldStValDescr s_arrNlkFldStVals[] = {
    {enNlkFldStValNotDef, "enNlkFldStValNotDef"},
    {enNlkFldStVal00Any, "enNlkFldStVal00Any"},
    {enNlkFldStVal01Ok, "enNlkFldStVal01Ok"},
    {enNlkFldStVal16Decline, "enNlkFldStVal16Decline"},
    {enNlkFldStVal34NoConnect, "enNlkFldStVal34NoConnect"},
    {enNlkFldStVal53PpBreak, "enNlkFldStVal53PpBreak"},
    {enNlkFldStValMax, "enNlkFldStValMax"},
};

// A table registered by a driver family at start-up.
template <class Row>
struct Registered {
    // Guards the two fields below as a pair, so that a reader does not see a new pointer together
    // with an old count. It does not cover the rows themselves, which are read by callers after
    // the lock has been released.
    std::mutex lock;
    // Borrowed from the registering caller and neither copied nor freed here. It is null exactly
    // when count is 0, which the register functions ensure.
    const Row* rows = nullptr;
    int count = 0;
};

// The table is created on the first call, and the language makes that creation thread-safe. A
// registration that runs from a static initializer in another source therefore finds a ready
// table, whatever the order of initialization.
Registered<StNlkJKey>& nlkJKeys() {
    static Registered<StNlkJKey> table;
    return table;
}

// Created on first use for the same reason as the table of nlkJKeys(), with a lock of its own, so
// that work on one table does not hold up the other.
Registered<StUniFldDescr>& uniFldDescrs() {
    static Registered<StUniFldDescr> table;
    return table;
}

} // namespace

// A caller that walks the table must not take code 0 for its end, since the first row has that
// code too and the walk would stop at once. RESP_CODE_COUNT or the empty texts of the end row mark
// the end.
const StRespCode* getRespCodeTable() {
    return s_arrRespCodes;
}

// Returns null for a code without a row, such as 2, so the result has to be checked before use.
// getRespCodeText() does that check for callers who need the text alone.
const StRespCode* findRespCode(int32_t code) {
    try {
        // The loop runs over the end row as well, whose code is 0. That does no harm only because
        // the "OK" row for 0 comes first and wins; moved behind the end row, it would be hidden by
        // the empty texts.
        for (const StRespCode& row : s_arrRespCodes) {
            if (row.nCode == code)
                return &row;
        }
    } catch (...) {
    }
    return nullptr;
}

const char* getRespCodeText(int32_t code) {
    const StRespCode* row = findRespCode(code);
    // Never null for an unknown code: 2 has no row and yields RESP_CODE_NO_DESCR, so the result
    // can go straight into a message.
    return row != nullptr ? row->sRecText : RESP_CODE_NO_DESCR;
}

// Compares only the rows before the default one. ERR_SRC_NOT_DEF is never compared, and like an
// unknown code it ends at the default name after the loop.
const char* getErrSourceName(int32_t code) {
    for (int i = 0; i < ERR_SOURCE_COUNT; ++i) {
        if (s_arrErrSources[i].nCode == code)
            return s_arrErrSources[i].sName;
    }
    return s_arrErrSources[ERR_SOURCE_COUNT].sName;
}

// Any index outside the table is turned into 0 first, so the result is "000" for -1 as well as for
// CURRENCY_COUNT. This also keeps the null pointers of the end row from reaching a caller.
const char* getCurrCode(int32_t index) {
    if (index < 0 || index >= CURRENCY_COUNT)
        index = 0;
    return s_arrCurrencies[index].sCode;
}

// Treats a bad index as getCurrCode() does and then gives "NDEF". Names are not unique: 1 and 2
// both give the same rouble name, so a name cannot be turned back into an index.
const char* getCurrName(int32_t index) {
    if (index < 0 || index >= CURRENCY_COUNT)
        index = 0;
    return s_arrCurrencies[index].sName;
}

// The result can always be passed to getCurrCode() and getCurrName(). A result of 0 is ambiguous:
// it stands for the code "000" and equally for a null or unknown one.
int32_t getCurrIndex(const char* code) {
    if (code == nullptr)
        return 0;
    for (int i = 0; i < CURRENCY_COUNT; ++i) {
        // Only the first three characters count, so "643" followed by more text still gives 2. A
        // shorter text such as "64" does not match, because its terminating zero differs from the
        // third digit.
        if (std::strncmp(code, s_arrCurrencies[i].sCode, 3) == 0)
            return s_arrCurrencies[i].nIndex;
    }
    return 0;
}

// Never returns null, so callers can use the row without a check. To tell a miss from a hit they
// have to compare nLevel of the row with the level they asked for.
const StIngPrLevelDescr* findIngPrLevelDescr(int32_t level) {
    for (const StIngPrLevelDescr& row : s_arrIngPrLevels) {
        if (row.nLevel == level)
            return &row;
    }
    // The default is taken by position, which is why enLevNotDef must remain the first row.
    return &s_arrIngPrLevels[0];
}

// Unlike the other step search, findNlkPpExchStepDescr(), this one returns null for an unknown
// step instead of its "not defined" row, so the caller must check. The enPrNlkStepMax value has a
// row of its own and is found.
const StNlkStepDescr* findNlkStepDescr(int32_t step) {
    for (const StNlkStepDescr& row : s_arrNlkSteps) {
        if (row.nId == step)
            return &row;
    }
    return nullptr;
}

// An unknown step yields the first row, so a log line can use the result directly. The step values
// of this table belong to a different set from those of findNlkStepDescr(), and the two functions
// are not interchangeable.
const StNlkStepDescr* findNlkPpExchStepDescr(int32_t step) {
    for (const StNlkStepDescr& row : s_arrNlkPpExchSteps) {
        if (row.nId == step)
            return &row;
    }
    return &s_arrNlkPpExchSteps[0];
}

// Returns null on a miss and leaves the choice of a substitute to the caller: 504 finds its row,
// 300 finds none. The end row is not part of the search; a caller that wants it as the substitute
// takes it from getPpResCodeEndRow().
const StNlkPpResCode* findPpResCode(int32_t ppCode) {
    for (int i = 0; i < NLK_PP_RES_COUNT; ++i) {
        if (s_arrNlkPpResCodes[i].nPpCode == ppCode)
            return &s_arrNlkPpResCodes[i];
    }
    return nullptr;
}

// Unlike the end rows of the response codes and currencies, this one holds a real message, a
// general error of terminal, card or software, so it can be shown as it is.
const StNlkPpResCode* getPpResCodeEndRow() {
    return &s_arrNlkPpResCodes[NLK_PP_RES_COUNT];
}

// Never null. An operation without a row gets the "NOT DEF." row, which operation 0 gets too, so
// that row does not show whether the caller passed 0 or something unknown.
const StNlkOperDescr* findNlkOperDescr(int32_t ecrOper) {
    for (const StNlkOperDescr& row : s_arrNlkOpers) {
        if (row.nEcrOper == ecrOper)
            return &row;
    }
    return &s_arrNlkOpers[0];
}

// Never null either: a value without a row gets the enNlkFldStValNotDef row. Values such as
// enNlkFldStVal00Any have rows of their own and do not fall back to it.
const StNlkFldStValDescr* findNlkFldStValDescr(int32_t value) {
    for (const StNlkFldStValDescr& row : s_arrNlkFldStVals) {
        if (row.nId == value)
            return &row;
    }
    return &s_arrNlkFldStVals[0];
}

// Stores the pointer and not the rows, so the array must outlive every later search and every row
// pointer already handed out; a static array fits. A second call replaces the first table rather
// than adding to it. The first row should be one that suits as a default, because
// findNlkJKeyDescr() returns it on a miss.
void registerNlkJKeyTable(const StNlkJKey* rows, int count) {
    Registered<StNlkJKey>& table = nlkJKeys();
    std::lock_guard<std::mutex> guard(table.lock);
    // Null rows or a count of 0 or less clear the table, both fields together. With rows set,
    // count is thus at least 1, and the search functions can return rows[0] without a further
    // check.
    const bool valid = rows != nullptr && count > 0;
    table.rows = valid ? rows : nullptr;
    table.count = valid ? count : 0;
}

// Has two different outcomes without a match: null when no table is registered, the first row when
// one is. A caller must check for null even if it knows its key, as the registration may not have
// happened yet. The returned pointer is used outside the lock, which is sound only while the
// registered array stays in place and unchanged.
const StNlkJKey* findNlkJKeyDescr(const char* key) {
    Registered<StNlkJKey>& table = nlkJKeys();
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.rows == nullptr)
        return nullptr;
    // A null key skips the loop, since strcmp() must not get a null pointer, and ends at the
    // default row like an unknown key.
    if (key != nullptr) {
        for (int i = 0; i < table.count; ++i) {
            // Rows without a name are passed over, so a table may contain them. The match is exact
            // and case-sensitive, and with a repeated name the earlier row wins.
            if (table.rows[i].sName != nullptr && std::strcmp(table.rows[i].sName, key) == 0)
                return &table.rows[i];
        }
    }
    // Reached only with a registered table, so index 0 exists.
    return &table.rows[0];
}

// Follows the same rules as registerNlkJKeyTable(): the array is borrowed, a new call replaces the
// old table, and null rows or a count of 0 or less clear it. The two registrations are
// independent, and neither one affects the searches in the other table.
void registerUniFldDescrTable(const StUniFldDescr* rows, int count) {
    Registered<StUniFldDescr>& table = uniFldDescrs();
    std::lock_guard<std::mutex> guard(table.lock);
    const bool valid = rows != nullptr && count > 0;
    table.rows = valid ? rows : nullptr;
    table.count = valid ? count : 0;
}

// As with findNlkJKeyDescr(), null means that no table is registered, while an unknown id gets the
// first row. Comparing nId of the result with the requested id tells a hit from the default.
const StUniFldDescr* findUniFldDescr(int32_t id) {
    Registered<StUniFldDescr>& table = uniFldDescrs();
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.rows == nullptr)
        return nullptr;
    for (int i = 0; i < table.count; ++i) {
        if (table.rows[i].nId == id)
            return &table.rows[i];
    }
    // The count is at least 1 here, because a table is stored only with a positive count.
    return &table.rows[0];
}

// The braces fill the row by position, so the order of the arguments has to follow the order of
// the fields in StPrDscrRow. Swapped texts or numbers would still compile.
StPrDscrRow makePrDscrRow(int32_t id, const char* text1, const char* text2, int32_t num1, int32_t num2) {
    return StPrDscrRow{id, text1, text2, num1, num2};
}

// Takes over the two texts and two numbers but not the id, so the target row keeps its identity: a
// row with id 5 filled from one with id 7 is still row 5 afterwards. A plain assignment of the
// struct would overwrite the id too.
void copyPrDscrRec(StPrDscrRow& dst, const StPrDscrRow& src) {
    dst.sText1 = src.sText1;
    dst.sText2 = src.sText2;
    dst.nNum1 = src.nNum1;
    dst.nNum2 = src.nNum2;
}

// Builds the code followed by one to three quoted texts. The first null text ends the line, so
// text2 is ignored when text1 is null. An empty text is not null and still appears as a pair of
// quotes. Quotes inside a text are not escaped.
String formatResultLine(int32_t code, const char* descr, const char* text1, const char* text2) {
    // The description keeps its place even when it is null, so that the texts after it do not move
    // up: code 5, no description and text1 "A" give 5 "" "A".
    const char* d = descr != nullptr ? descr : "";
    if (text1 == nullptr)
        return String::format("%d \"%s\"", code, d);
    if (text2 == nullptr)
        return String::format("%d \"%s\" \"%s\"", code, d, text1);
    return String::format("%d \"%s\" \"%s\" \"%s\"", code, d, text1, text2);
}

} // namespace prot::base
